// The page's MP4 and WebM: the engine's frames of the file shown encoded by
// the browser's WebCodecs VideoEncoder (H.264 and VP9) and written by
// mp4-muxer and webm-muxer, whose scripts the build copies beside the
// page's (web/CMakeLists.txt): the module holds no video encoder, and a
// page opened from file:// can fetch none.
'use strict';

// Each format's encoder and file. H.264's Constrained Baseline profile at
// level 3.1, which every H.264 decoder plays, up to 1280 × 720; VP9's
// profile 0 at level 1, 8 bits. The MP4's index comes before its frames, so
// that a browser plays it before it is whole.
const VIDEO_FORMATS = {
  mp4: {
    name: 'MP4 (H.264)',
    codec: 'avc1.42001f',
    type: 'video/mp4',
    muxer: (width, height, fps) => new Mp4Muxer.Muxer({ target: new Mp4Muxer.ArrayBufferTarget(),
      video: { codec: 'avc', width, height, frameRate: fps }, fastStart: 'in-memory' }),
  },
  webm: {
    name: 'WebM (VP9)',
    codec: 'vp09.00.10.08',
    type: 'video/webm',
    muxer: (width, height, fps) => new WebMMuxer.Muxer({ target: new WebMMuxer.ArrayBufferTarget(),
      video: { codec: 'V_VP9', width, height, frameRate: fps } }),
  },
};

// Bits a second for each pixel shown a second: black and white edges stay
// sharp at this rate, where a film's rate would blur them.
const VIDEO_BITS_PER_PIXEL = 1;
// A key frame every this many seconds, so that a player seeks quickly.
const VIDEO_KEY_SECONDS = 2;
// Frames given to the encoder and not yet encoded, at most: more waits.
const VIDEO_QUEUE_MAX = 8;

const video_config = (format, width, height, fps) => ({
  codec: VIDEO_FORMATS[format].codec, width, height, framerate: fps,
  bitrate: Math.round(width * height * fps * VIDEO_BITS_PER_PIXEL), latencyMode: 'quality',
  ...(format === 'mp4' ? { avc: { format: 'avc' } } : {}),
});

// Why this browser cannot export format at width × height, or null when it
// can.
async function video_unsupported(format, width, height) {
  const { name } = VIDEO_FORMATS[format];
  if (typeof VideoEncoder === 'undefined') return `This browser has no WebCodecs VideoEncoder to encode ${name} with.`;
  const { supported } = await VideoEncoder.isConfigSupported(video_config(format, width, height, 10))
    .catch(() => ({ supported: false }));
  return supported ? null : `This browser's VideoEncoder does not encode ${name}.`;
}

// The video of frames plan.first to plan.last at plan.fps, each
// plan.width × plan.height RGBA pixels as frame_at(index) gives them (null:
// unread), as a Blob; progress as on_progress(done, total). Throws, saying
// why, when the encoder fails or a frame cannot be read.
async function encode_video(format, plan, frame_at, on_progress) {
  const { width, height, fps } = plan;
  const muxer = VIDEO_FORMATS[format].muxer(width, height, fps);
  let failure = null;
  const encoder = new VideoEncoder({ output: (chunk, meta) => muxer.addVideoChunk(chunk, meta),
    error: (error) => { failure = error; } });
  encoder.configure(video_config(format, width, height, fps));
  const count = plan.last - plan.first + 1;
  const key_every = Math.max(1, Math.round(fps * VIDEO_KEY_SECONDS));
  try {
    for (let i = 0; i < count && failure === null; ++i) {
      const rgba = await frame_at(plan.first + i);
      if (rgba === null) throw new Error(`frame ${plan.first + i} cannot be read`);
      const frame = new VideoFrame(new Uint8Array(rgba), { format: 'RGBA', codedWidth: width, codedHeight: height,
        timestamp: Math.round(i * 1e6 / fps), duration: Math.round(1e6 / fps) });
      encoder.encode(frame, { keyFrame: i % key_every === 0 });
      frame.close();
      while (encoder.encodeQueueSize > VIDEO_QUEUE_MAX)
        await new Promise((resolve) => encoder.addEventListener('dequeue', resolve, { once: true }));
      on_progress(i + 1, count);
    }
    if (failure === null) await encoder.flush();
  } finally {
    if (encoder.state !== 'closed') encoder.close();
  }
  if (failure !== null) throw failure;
  muxer.finalize();
  return new Blob([muxer.target.buffer], { type: VIDEO_FORMATS[format].type });
}
