// What a file is, told by its first bytes as flipbook tells a picture's
// kind: which pictures the engine's readers import (GIF, PBM, PGM, PPM, BMP,
// TIFF), which the browser decodes (PNG, an animated one included, JPEG,
// WebP), and which files are videos.
'use strict';

function flipbook_pictures() {
  // The bytes a kind is told by: pictures the engine or the browser decodes,
  // and video containers, which only the browser's <video> reads.
  const HEAD_BYTES = 16;
  const ascii = (text) => [...text].map((c) => c.charCodeAt(0));
  const SIGNATURES = [
    { kind: 'png', type: 'image/png', at: 0, bytes: [0x89, ...ascii('PNG\r\n\x1a\n')] },
    { kind: 'gif', type: 'image/gif', at: 0, bytes: ascii('GIF87a') },
    { kind: 'gif', type: 'image/gif', at: 0, bytes: ascii('GIF89a') },
    { kind: 'jpeg', type: 'image/jpeg', at: 0, bytes: [0xff, 0xd8, 0xff] },
    { kind: 'webp', type: 'image/webp', at: 8, bytes: ascii('WEBP'), also: { at: 0, bytes: ascii('RIFF') } },
    { kind: 'bmp', type: 'image/bmp', at: 0, bytes: ascii('BM') },
    { kind: 'tiff', type: 'image/tiff', at: 0, bytes: ascii('II*\0') },
    { kind: 'tiff', type: 'image/tiff', at: 0, bytes: ascii('MM\0*') },
    { kind: 'video', type: 'video/webm', at: 0, bytes: [0x1a, 0x45, 0xdf, 0xa3] },
    { kind: 'video', type: 'video/mp4', at: 4, bytes: ascii('ftyp') },
    { kind: 'video', type: 'video/ogg', at: 0, bytes: ascii('OggS') },
  ];
  const matches = (head, { at, bytes }) => bytes.every((byte, i) => head[at + i] === byte);

  // The kind of a file whose first bytes are head: png, gif, jpeg, webp,
  // bmp, tiff, netpbm or video with the type a browser decodes it as, or null for
  // anything else (a page file, a frame file, or what flipbook info names).
  function kind_of(head) {
    for (const signature of SIGNATURES)
      if (matches(head, signature) && (!signature.also || matches(head, signature.also)))
        return { kind: signature.kind, type: signature.type };
    if (head.length >= 2 && head[0] === 0x50 && head[1] >= 0x31 && head[1] <= 0x36)
      return { kind: 'netpbm', type: 'image/x-portable-anymap' };
    return null;
  }

  return { HEAD_BYTES, kind_of };
}
