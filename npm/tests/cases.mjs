// The package's cases, each compared with what flipbook and pageconv give
// on the same bytes (FLIPBOOK, PAGECONV: test-plain's programs), run once
// through import and once through require (import_test.mjs,
// require_test.cjs).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

const FLIPBOOK = process.env.FLIPBOOK;
const PAGECONV = process.env.PAGECONV;
const FRAME_WIDTH = 320;
const FRAME_HEIGHT = 240;

// A program's run: its exit status and what it printed, each stream alone
// and both as a terminal shows them (standard output first, as flipbook
// flushes it before it writes to standard error).
function run(program, args) {
  const ran = spawnSync(program, args);
  return { status: ran.status, out: ran.stdout.toString(), err: ran.stderr.toString() };
}

function flipbook(...args) {
  return run(FLIPBOOK, args);
}

// A refusal's words: its message line, without the hint that may follow.
const refusal = (err) => err.split('\n')[0];

// A PBM export's frame as palette indices, as the frame file draws them: a
// set bit is black (10), a clear one white (255).
function pbm_indices(pbm) {
  const header = pbm.subarray(0, 32).toString('latin1').match(/^P4\s+(\d+)\s+(\d+)\s/);
  assert.deepEqual([Number(header[1]), Number(header[2])], [FRAME_WIDTH, FRAME_HEIGHT]);
  const bits = pbm.subarray(header[0].length);
  const indices = new Uint8Array(FRAME_WIDTH * FRAME_HEIGHT);
  for (let i = 0; i < indices.length; ++i) indices[i] = (bits[i >> 3] >> (7 - (i & 7))) & 1 ? 10 : 255;
  return indices;
}

// The fields the schema gives an object of flipbook info --json, checked:
// each required one there and no other, each of its type or among its
// values.
function check_schema(schema, objects) {
  const item = schema.items;
  const type_of = (value) => (value === null ? 'null' : Number.isInteger(value) ? 'integer' : typeof value);
  for (const object of objects) {
    assert.deepEqual(Object.keys(object).sort(), [...item.required].sort());
    for (const [name, field] of Object.entries(item.properties)) {
      const value = object[name];
      if (field.enum) assert.ok(field.enum.includes(value), `${name}: ${value}`);
      else {
        const types = [field.type].flat();
        const type = type_of(value);
        assert.ok(types.includes(type) || (type === 'integer' && types.includes('number')), `${name}: ${value}`);
      }
      if (field.properties && value !== null) check_schema({ items: field }, [value]);
    }
  }
}

export function package_cases(package_api, how) {
  describe(`the package through ${how}`, () => {
    let dir;
    let life;  // examples/life.pag's bytes, and pageconv's frame file of it
    let frames;
    const path = (name) => join(dir, name);

    before(() => {
      dir = mkdtempSync(join(tmpdir(), 'flipbook-npm-'));
      copyFileSync(join(process.env.EXAMPLES, 'life.pag'), path('life.pag'));
      execFileSync(PAGECONV, [path('life.pag')]);
      life = readFileSync(path('life.pag'));
      frames = readFileSync(path('life.kdk'));
      writeFileSync(path('cut.pag'), life.subarray(0, 3000));
      writeFileSync(path('cut.kdk'), frames.subarray(0, 5000));
      const changed = Buffer.from(life);
      changed[12 + 2400 * 150 + 77] ^= 0x10;
      writeFileSync(path('changed.pag'), changed);
    });
    after(() => rmSync(dir, { recursive: true, force: true }));

    test('convert gives pageconv\'s frame file, byte for byte', async () => {
      const made = await package_api.convert(life, path('life.pag'));
      assert.ok(made instanceof Uint8Array);
      assert.ok(Buffer.from(made).equals(frames));
    });

    test('convert of a damaged page file rejects with pageconv\'s message', async () => {
      const pageconv = run(PAGECONV, [path('cut.pag')]);
      assert.notEqual(pageconv.status, 0);
      await assert.rejects(package_api.convert(readFileSync(path('cut.pag')), path('cut.pag')),
        { name: 'Error', message: refusal(pageconv.err) });
    });

    test('frame(i) gives the frame file\'s records, of a page file and of a frame file', async () => {
      for (const name of ['life.pag', 'life.kdk']) {
        const animation = await package_api.open(readFileSync(path(name)), path(name));
        assert.equal(animation.count, 300);
        for (const index of [0, 1, 150, 299]) {
          execFileSync(FLIPBOOK, ['export', path(name), path('frame.pbm'), '--frames', String(index)]);
          const expected = pbm_indices(readFileSync(path('frame.pbm')));
          const frame = await animation.frame(index);
          assert.equal(frame.length, FRAME_WIDTH * FRAME_HEIGHT);
          assert.ok(Buffer.from(frame).equals(Buffer.from(expected)), `${name} frame ${index}`);
        }
        animation.close();
        await assert.rejects(animation.frame(0), { message: `${path(name)} was closed` });
      }
    });

    test('two animations open at once each draw their own frames', async () => {
      const pages = await package_api.open(life, 'a.pag');
      const blank = await package_api.importPictures([{ width: 2, height: 2, data: new Uint8Array(16) }]);
      const other = await package_api.open(blank, 'b.pag');
      const [first, black] = await Promise.all([pages.frame(150), other.frame(0)]);
      execFileSync(FLIPBOOK, ['export', path('life.pag'), path('frame.pbm'), '--frames', '150']);
      assert.ok(Buffer.from(first).equals(Buffer.from(pbm_indices(readFileSync(path('frame.pbm'))))));
      assert.ok(black.every((index) => index === 10));
    });

    test('a frame the file has not rejects with flipbook export\'s words', async () => {
      const animation = await package_api.open(life, path('life.pag'));
      const refused = flipbook('export', path('life.pag'), path('x.pbm'), '--frames', '300');
      assert.notEqual(refused.status, 0);
      await assert.rejects(animation.frame(300), { name: 'Error', message: refusal(refused.err) });
      await assert.rejects(animation.frame(1.5), TypeError);
    });

    test('facts and info are flipbook info\'s, --json and text, valid or not', async () => {
      const names = ['life.pag', 'life.kdk', 'cut.pag', 'cut.kdk', 'changed.pag'];
      const json = flipbook('info', '--json', ...names.map(path));
      assert.equal(json.status, 1);
      assert.equal(json.err, '');
      const objects = JSON.parse(json.out);
      check_schema(JSON.parse(readFileSync(process.env.SCHEMA, 'utf8')), objects);
      for (const [i, name] of names.entries()) {
        const animation = await package_api.open(readFileSync(path(name)), path(name));
        const { file, ...facts } = objects[i];
        assert.equal(file, path(name));
        assert.deepEqual(animation.facts, facts);
        assert.equal(animation.kind, facts.kind);
        assert.equal(animation.valid, facts.valid);
        const info = flipbook('info', path(name));
        assert.equal(animation.info, info.out + info.err);
        assert.equal(animation.fault, facts.valid ? null : info.err.trimEnd());
        assert.equal(animation.count, facts.valid ? 300 : 0);
      }
    });

    test('open of what is neither a page file nor a frame file rejects with flipbook info\'s words', async () => {
      const picture = Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), Buffer.alloc(40, 120)]);
      writeFileSync(path('a.png'), picture);
      const info = flipbook('info', path('a.png'));
      await assert.rejects(package_api.open(picture, path('a.png')), { message: refusal(info.err) });
      await assert.rejects(package_api.open('life.pag'), TypeError);
    });

    test('verify gives flipbook verify\'s verdict on a good pair and a changed one, in either order', async () => {
      for (const [page, frame, same] of [['life.pag', 'life.kdk', true], ['changed.pag', 'life.kdk', false]]) {
        const verified = flipbook('verify', path(page), path(frame));
        assert.equal(verified.status === 0, same);
        const expected = { same, text: verified.out + verified.err };
        const pages = readFileSync(path(page));
        assert.deepEqual(await package_api.verify(pages, frames, path(page), path(frame)), expected);
        assert.deepEqual(await package_api.verify(frames, pages, path(frame), path(page)), expected);
      }
    });

    test('exportGif gives flipbook export\'s GIF, of bytes and of an Animation', async () => {
      const animation = await package_api.open(frames, 'life.kdk');
      for (const [options, args] of [[{}, []], [{ frames: '10-40', fps: 12 }, ['--frames', '10-40', '--fps', '12']],
        [{ frames: 299 }, ['--frames', '299']], [{ scale: 1, loop: 3 }, ['--scale', '1', '--loop', '3']],
        [{ frames: '7-9', scale: 5, loop: '65535' }, ['--frames', '7-9', '--scale', '5', '--loop', '65535']]]) {
        execFileSync(FLIPBOOK, ['export', path('life.pag'), path('out.gif'), ...args]);
        const expected = readFileSync(path('out.gif'));
        assert.ok(Buffer.from(await package_api.exportGif(life, options)).equals(expected), args.join(' '));
        assert.ok(Buffer.from(await package_api.exportGif(animation, options)).equals(expected), args.join(' '));
      }
    });

    test('exportGif refuses what flipbook export refuses, in its words', async () => {
      const animation = await package_api.open(life, path('life.pag'));
      for (const [options, args] of [[{ frames: '5-300' }, ['--frames', '5-300']], [{ fps: 51 }, ['--fps', '51']],
        [{ frames: '3-1' }, ['--frames', '3-1']], [{ scale: 9 }, ['--scale', '9']], [{ scale: 0 }, ['--scale', '0']],
        [{ loop: 65536 }, ['--loop', '65536']], [{ loop: -1 }, ['--loop', '-1']]]) {
        const refused = flipbook('export', path('life.pag'), path('x.gif'), ...args);
        assert.notEqual(refused.status, 0);
        await assert.rejects(package_api.exportGif(animation, options), { message: refusal(refused.err) });
      }
    });

    test('importPictures gives flipbook import\'s pages of the same pixels', async () => {
      const [width, height] = [37, 23];
      const rgba = new Uint8Array(width * height * 4);
      for (let i = 0; i < width * height; ++i) {
        rgba.set([(i * 7) & 255, (i * 13) & 255, (i * 29) & 255, i % 5 === 0 ? 0 : i % 3 === 0 ? 128 : 255], 4 * i);
      }
      writeFileSync(path('a.rgba'), rgba);
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-s', `${width}x${height}`,
        '-i', path('a.rgba'), '-frames:v', '1', path('a.png')]);
      const opaque = rgba.map((value, i) => (i % 4 === 3 ? 255 : value));
      const ppm = Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`),
        Buffer.from(opaque.filter((_, i) => i % 4 !== 3))]);
      writeFileSync(path('a.ppm'), ppm);
      const pictures = [{ width, height, data: rgba }, { width, height, data: opaque }];
      for (const [options, args] of [[{}, []],
        [{ fit: 'fill', background: 'white', dither: 'diffusion' }, ['--fill', '--background', 'white', '--dither', 'diffusion']],
        [{ fit: 'stretch', dither: 'none', threshold: 90, invert: true }, ['--stretch', '--dither', 'none', '--threshold', '90', '--invert']]]) {
        execFileSync(FLIPBOOK, ['import', '--force', ...args, path('made.pag'), path('a.png'), path('a.ppm')]);
        const made = await package_api.importPictures(pictures, options);
        assert.ok(Buffer.from(made).equals(readFileSync(path('made.pag'))), args.join(' '));
      }
    });

    test('importPictures refuses what flipbook import refuses, in its words', async () => {
      const picture = { width: 1, height: 1, data: new Uint8Array(4) };
      for (const [options, args] of [[{ threshold: 90 }, ['--threshold', '90']],
        [{ dither: 'fancy' }, ['--dither', 'fancy']]]) {
        const refused = flipbook('import', ...args, path('x.pag'), path('a.ppm'));
        assert.notEqual(refused.status, 0);
        await assert.rejects(package_api.importPictures([picture], options), { message: refusal(refused.err) });
      }
      await assert.rejects(package_api.importPictures([{ width: 2, height: 2, data: new Uint8Array(15) }]), RangeError);
    });

  });
}
