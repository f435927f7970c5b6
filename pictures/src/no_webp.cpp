// The WebP reader of a build without libwebp (the page's module, whose
// browser decodes WebP itself): a WebP that reaches it is refused in words.
#include "decoder.h"

namespace pictures {

struct WebpReader {};

void WebpCloser::operator()(WebpReader* webp) const noexcept { delete webp; }

int32_t decode_webp(Decoding& decoding, WebpHandle&) { return fail(decoding.error, PictureErrorCode::WEBP_NOT_READ); }

}  // namespace pictures
