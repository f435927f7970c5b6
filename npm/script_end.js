// CommonJS's exports; or, loaded by a <script> tag, the global flipbook,
// beside the engine's own (createFlipbook, flipbook_engine_worker,
// EngineClient), which <flipbook-player> then finds loaded.
if (typeof module === 'object' && module.exports) module.exports = flipbook_api;
else globalThis.flipbook = flipbook_api;
