// The types of the package's API (api.js): flipbook's engine for JavaScript.

/** Bytes the functions take: copied, so the caller may change them after the call. */
export type FileBytes = Uint8Array | ArrayBuffer | ArrayBufferView;

/** flipbook info --json's fields of a file, without its name (docs/info.schema.json). */
export interface Facts {
  /** What the file was taken for; null when it is neither. */
  kind: 'page file' | 'frame file' | null;
  valid: boolean;
  /** Pages or frames: a valid file's, or those a damaged file's whole header declares. */
  count: number | null;
  file_size: number | null;
  /** A valid page file's bytes behind its last page. */
  trailing_bytes: number | null;
  /** A valid frame file's run-length codes per frame. */
  codes: { minimum: number; median: number; maximum: number } | null;
  /** The picture or video the file is instead, as flipbook names it. */
  picture: string | null;
  /** The first fault in flipbook info's words, after the file's name. */
  fault: string | null;
  fault_code:
    | 'cannot_open'
    | 'temporary_file'
    | 'cannot_read'
    | 'page_file_fault'
    | 'frame_file_fault'
    | 'picture'
    | null;
  /** What flipbook info warns of in a valid file. */
  warning: string | null;
}

/** A page file or a frame file opened: its facts, and its frames drawn. */
export declare class Animation {
  private constructor();
  /** The name it goes by in flipbook's words. */
  readonly name: string;
  readonly kind: 'page file' | 'frame file';
  readonly valid: boolean;
  /** The frames that can be shown: 0 for a file that is not valid. */
  readonly count: number;
  readonly facts: Facts;
  /** flipbook info's first fault, the line it prints, or null. */
  readonly fault: string | null;
  /** flipbook info's whole text, standard output and error together. */
  readonly info: string;
  /**
   * Frame index as 320 × 240 palette indices, a row after another, as the
   * frame file holds them: 10 for black, 255 for white.
   */
  frame(index: number): Promise<Uint8Array>;
  /** Lets the file go; frame() then rejects. */
  close(): void;
}

/** A file's facts and frames; rejects, in flipbook's words, when it is neither a page file nor a frame file. */
export declare function open(bytes: FileBytes, name?: string): Promise<Animation>;

/** pageconv's frame file of a page file, byte for byte; rejects with pageconv's message. */
export declare function convert(pageFile: FileBytes, name?: string): Promise<Uint8Array>;

export interface Verdict {
  /** Whether every frame and the counts match. */
  same: boolean;
  /** flipbook verify's words, standard output and error together. */
  text: string;
}

/** flipbook verify's verdict on a page file and a frame file, in either order. */
export declare function verify(
  pageFile: FileBytes,
  frameFile: FileBytes,
  pageName?: string,
  frameName?: string,
): Promise<Verdict>;

export interface GifOptions {
  /** flipbook export's --frames: 'A-B', 'A' or a frame's number; every frame when absent. */
  frames?: string | number;
  /** flipbook export's --fps; its default when absent. */
  fps?: string | number;
  /** flipbook export's --scale: each page pixel N × N pixels; its default when absent. */
  scale?: string | number;
  /** flipbook export's --loop: the loop count, 0 for ever; its default when absent. */
  loop?: string | number;
}

/** flipbook export's GIF of a page file or a frame file, byte for byte. */
export declare function exportGif(file: FileBytes | Animation, options?: GifOptions): Promise<Uint8Array>;

/** A picture of width × height pixels, data 4 bytes a pixel (RGBA, not premultiplied). */
export interface Picture {
  width: number;
  height: number;
  data: Uint8Array | Uint8ClampedArray;
}

/** flipbook import's options, as its command line takes them; its defaults when absent. */
export interface ImportOptions {
  fit?: 'fit' | 'fill' | 'stretch';
  background?: 'black' | 'white';
  dither?: 'ordered' | 'diffusion' | 'none';
  /** With dither 'none' only. */
  threshold?: number | string;
  invert?: boolean;
}

/** A page file of the pictures, a page each, as flipbook import makes of the same pixels. */
export declare function importPictures(pictures: Picture[], options?: ImportOptions): Promise<Uint8Array>;
