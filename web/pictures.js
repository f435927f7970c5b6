// What a file is, told by its first bytes as flipbook tells a picture's kind,
// and the netpbm family (PBM, PGM, PPM) decoded as flipbook's reader decodes
// it, for the browser, which reads none of them. One function that returns
// the lot, so that the page and its engine's worker (which is handed its
// text) share it.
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
    { kind: 'video', type: 'video/webm', at: 0, bytes: [0x1a, 0x45, 0xdf, 0xa3] },
    { kind: 'video', type: 'video/mp4', at: 4, bytes: ascii('ftyp') },
    { kind: 'video', type: 'video/ogg', at: 0, bytes: ascii('OggS') },
  ];
  const matches = (head, { at, bytes }) => bytes.every((byte, i) => head[at + i] === byte);

  // The kind of a file whose first bytes are head: png, gif, jpeg, webp,
  // netpbm or video with the type a browser decodes it as, or null for
  // anything else (a page file, a frame file, or what flipbook info names).
  function kind_of(head) {
    for (const signature of SIGNATURES)
      if (matches(head, signature) && (!signature.also || matches(head, signature.also)))
        return { kind: signature.kind, type: signature.type };
    if (head.length >= 2 && head[0] === 0x50 && head[1] >= 0x31 && head[1] <= 0x36)
      return { kind: 'netpbm', type: 'image/x-portable-anymap' };
    return null;
  }

  const NETPBM_MAX_SIDE = 1 << 24;
  const BYTE_MAXVAL = 255;
  const WIDE_MAXVAL = 65535;
  const is_space = (c) => c === 0x20 || (c >= 0x09 && c <= 0x0d);
  const is_digit = (c) => c >= 0x30 && c <= 0x39;

  // Every image of a netpbm file, in order: { samples, width, height,
  // channels, wide, maxval } as flipbook's reader hands its rows on (a PBM's
  // pixels as samples 0 black and 1 white of maxval 1), or a thrown Error
  // saying where the file breaks.
  function* netpbm_images(bytes) {
    let at = 0;
    // White space and comments, then the byte behind them (-1 at the end).
    const skip_filler = () => {
      for (;;) {
        if (at >= bytes.length) return -1;
        const c = bytes[at];
        if (c === 0x23) while (at < bytes.length && bytes[at] !== 0x0a && bytes[at] !== 0x0d) ++at;
        else if (is_space(c)) ++at;
        else return c;
      }
    };
    const number = (what) => {
      if (!is_digit(skip_filler())) throw new Error(`its header has no valid ${what}`);
      let value = 0;
      for (; at < bytes.length && is_digit(bytes[at]); ++at) {
        value = value * 10 + bytes[at] - 0x30;
        if (value > WIDE_MAXVAL && what === 'maxval') throw new Error(`its header has no valid maxval (1 to ${WIDE_MAXVAL})`);
        if (value > NETPBM_MAX_SIDE && what !== 'maxval')
          throw new Error(`its ${what} is more than ${NETPBM_MAX_SIDE} pixels, the most flipbook reads`);
      }
      return value;
    };
    for (let image = 0; skip_filler() >= 0; ++image) {
      if (bytes[at] !== 0x50 || !(bytes[at + 1] >= 0x31 && bytes[at + 1] <= 0x36))
        throw new Error(`image ${image} does not begin with P1 to P6, as a PBM, PGM or PPM image does`);
      const type = bytes[at + 1] - 0x30;
      at += 2;
      const width = number('width');
      const height = number('height');
      if (width < 1 || height < 1) throw new Error('its header has no valid width and height');
      const bitmap = type === 1 || type === 4;
      const maxval = bitmap ? 1 : number('maxval');
      if (maxval < 1) throw new Error(`its header has no valid maxval (1 to ${WIDE_MAXVAL})`);
      const channels = type === 3 || type === 6 ? 3 : 1;
      const wide = maxval > BYTE_MAXVAL;
      const count = width * height * channels;
      const samples = new Uint8Array(count * (wide ? 2 : 1));
      const above = (index, value) => {
        if (value > maxval) throw new Error(`sample ${index} of ${count} is ${value}, above the maxval ${maxval}`);
      };
      if (type >= 4) {
        if (!is_space(bytes[at])) throw new Error('its header does not end in white space');
        ++at;
        const row_bytes = bitmap ? Math.ceil(width / 8) : width * channels * (wide ? 2 : 1);
        if (at + row_bytes * height > bytes.length)
          throw new Error(`its raster ends after ${Math.max(bytes.length - at, 0)} of ${row_bytes * height} bytes`);
        if (bitmap) {
          for (let y = 0, i = 0; y < height; ++y)
            for (let x = 0; x < width; ++x, ++i) samples[i] = (bytes[at + y * row_bytes + (x >> 3)] >> (7 - (x & 7))) & 1 ? 0 : 1;
        } else {
          samples.set(bytes.subarray(at, at + samples.length));
          for (let i = 0; i < count; ++i) above(i, wide ? samples[2 * i] << 8 | samples[2 * i + 1] : samples[i]);
        }
        at += row_bytes * height;
      } else {
        for (let i = 0; i < count; ++i) {
          if (bitmap) {
            const c = skip_filler();
            if (c !== 0x30 && c !== 0x31) throw new Error(`its raster ends or breaks off at pixel ${i} of ${count}`);
            samples[i] = c === 0x31 ? 0 : 1;
            ++at;
            continue;
          }
          if (!is_digit(skip_filler())) throw new Error(`its raster ends or breaks off at sample ${i} of ${count}`);
          let value = 0;
          for (; at < bytes.length && is_digit(bytes[at]) && value <= WIDE_MAXVAL; ++at) value = value * 10 + bytes[at] - 0x30;
          above(i, value);
          if (wide) {
            samples[2 * i] = value >> 8;
            samples[2 * i + 1] = value & 0xff;
          } else {
            samples[i] = value;
          }
        }
      }
      yield { samples, width, height, channels, wide, maxval };
    }
  }

  return { HEAD_BYTES, kind_of, netpbm_images };
}
