// A typed use of the package as an ES module, which tsc --strict compiles
// against its types.
import { open, convert, verify, exportGif, importPictures, Animation, type Facts } from '@pageconv/flipbook';

export async function sample(pageFile: Uint8Array): Promise<number> {
  const animation: Animation = await open(pageFile, 'life.pag');
  const facts: Facts = animation.facts;
  const kind: 'page file' | 'frame file' = animation.kind;
  const first: Uint8Array = await animation.frame(0);
  const frameFile: Uint8Array = await convert(pageFile);
  const { same, text }: { same: boolean; text: string } = await verify(pageFile, frameFile);
  const gif: Uint8Array = await exportGif(animation, { frames: '0-9', fps: 12, scale: 2, loop: 0 });
  const made: Uint8Array = await importPictures([{ width: 1, height: 1, data: new Uint8ClampedArray(4) }],
    { fit: 'fill', background: 'white', dither: 'none', threshold: 100, invert: true });
  animation.close();
  const fault: string | null = animation.fault;
  return first.length + gif.length + made.length + (same ? 1 : 0) + text.length + (facts.count ?? 0) +
    kind.length + (fault ?? '').length + animation.info.length;
}
