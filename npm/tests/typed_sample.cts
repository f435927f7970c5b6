// A typed use of the package through require, which tsc --strict compiles
// against its types.
import flipbook = require('@pageconv/flipbook');

export async function sample(frameFile: Uint8Array): Promise<boolean> {
  const animation: flipbook.Animation = await flipbook.open(frameFile);
  const codes: { minimum: number; median: number; maximum: number } | null = animation.facts.codes;
  return animation.valid && codes !== null;
}
