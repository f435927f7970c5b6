// Runs inside the module, after its in-memory file system is defined. A
// file that must grow grows in place where it can, and to twice its size at
// least: emscripten's own growth of an eighth above 1 MiB copies a growing
// file over and over, and writing the frame file of a 5100-page file spent
// two thirds of pageconv's conversion there. Its bytes are held in a
// resizable buffer that may reach MEMFS_FILE_MAX_BYTES, address space the
// browser sets aside without memory behind it.
//
// Memory the browser has just set aside costs far more to write the first
// time than memory written before (23 MB took 75 ms against 1.3 ms here), so
// the storage of a file that is gone, unlinked or replaced by a rename, is
// kept for the next file that grows: converting again writes a frame file
// of the same size into the storage of the one it replaces. Only storage of
// at most MEMFS_SPARE_MAX_BYTES is kept, and only when no open stream still
// reads the file.
const MEMFS_FILE_MAX_BYTES = 2 ** 31;
const MEMFS_SPARE_MAX_BYTES = 2 ** 28;
// The storage kept, and how many of its first bytes the file that held it
// wrote (the rest are zeros, or were never written at all).
let memfs_spare = null;

// Whether the file's bytes are the whole of a resizable buffer.
function memfs_whole_resizable(node) {
  const buffer = node.contents && node.contents.buffer;
  return Boolean(buffer && buffer.resizable && node.contents.byteOffset === 0);
}

function memfs_resizable(size) {
  if (memfs_spare && memfs_spare.buffer.maxByteLength >= size) {
    const spare = memfs_spare;
    memfs_spare = null;
    if (spare.buffer.byteLength < size) spare.buffer.resize(size);
    // Bytes past the end of a file read as zeros when a write leaves a
    // hole; those never written are zeros already, and left untouched.
    return new Uint8Array(spare.buffer).fill(0, 0, spare.written);
  }
  return new Uint8Array(new ArrayBuffer(size, { maxByteLength: Math.max(size, MEMFS_FILE_MAX_BYTES) }));
}

// EFBIG, as WASI numbers it: a file past MEMFS_FILE_MAX_BYTES is refused
// rather than copied whole into a new buffer at every write, so that the
// conversion ends with the reason ("File too large") before the tab's memory
// runs out.
const MEMFS_EFBIG = 22;

MEMFS.expandFileStorage = function (node, wanted) {
  const capacity = node.contents ? node.contents.length : 0;
  if (capacity >= wanted) return;
  if (wanted > MEMFS_FILE_MAX_BYTES) throw new FS.ErrnoError(MEMFS_EFBIG);
  const size = Math.min(Math.max(wanted, capacity * 2, 256), MEMFS_FILE_MAX_BYTES);
  if (memfs_whole_resizable(node) && node.contents.buffer.maxByteLength >= size) {
    node.contents.buffer.resize(size);
    return;
  }
  const grown = memfs_resizable(size);
  if (node.usedBytes > 0) grown.set(node.contents.subarray(0, node.usedBytes), 0);
  node.contents = grown;
};

function memfs_keep_storage(node) {
  if (!node || !FS.isFile(node.mode) || !memfs_whole_resizable(node)) return;
  const buffer = node.contents.buffer;
  if (buffer.byteLength > MEMFS_SPARE_MAX_BYTES) return;
  if (FS.streams.some((stream) => stream && stream.node === node)) return;
  if (memfs_spare && memfs_spare.buffer.byteLength >= buffer.byteLength) return;
  memfs_spare = { buffer, written: node.usedBytes };
  node.contents = null;
  node.usedBytes = 0;
}

// Directory operations that drop a file: gone(args) names it before the
// operation runs (a rename onto the file itself never reaches MEMFS).
for (const [operation, gone] of [
  ['unlink', (parent, name) => parent.contents[name]],
  ['rename', (node, directory, name) => directory.contents[name]],
]) {
  const original = MEMFS.node_ops[operation];
  const dropping = function (...args) {
    const node = gone(...args);
    const result = original.apply(this, args);
    memfs_keep_storage(node);
    return result;
  };
  MEMFS.node_ops[operation] = dropping;
  if (MEMFS.ops_table) MEMFS.ops_table.dir.node[operation] = dropping;
}

// The bytes of the file at path, for a file that leaves the page: a Blob
// takes no view of a resizable buffer, so they are copied out, into a
// buffer the next call reuses when they fit (a Blob copies them at once).
// Like a removed file's storage, it is kept only up to MEMFS_SPARE_MAX_BYTES.
let memfs_read_out = new Uint8Array(0);
Module['read_file_reused'] = function (path) {
  const stream = FS.open(path, 'r');
  try {
    const size = stream.node.usedBytes;
    const into = size <= memfs_read_out.length ? memfs_read_out : new Uint8Array(size);
    if (size <= MEMFS_SPARE_MAX_BYTES) memfs_read_out = into;
    FS.read(stream, into, 0, size, 0);
    return into.subarray(0, size);
  } finally {
    FS.close(stream);
  }
};

// Each read of a file tells Module.on_read how far into it the read reaches
// and the file's size, so that the page shows how far a long pass through a
// file has come.
const memfs_read = MEMFS.stream_ops.read;
function memfs_reporting_read(stream, buffer, offset, length, position) {
  const got = memfs_read.call(this, stream, buffer, offset, length, position);
  if (Module['on_read'] && got > 0) Module['on_read'](position + got, stream.node.usedBytes);
  return got;
}
MEMFS.stream_ops.read = memfs_reporting_read;
if (MEMFS.ops_table) MEMFS.ops_table.file.stream.read = memfs_reporting_read;
