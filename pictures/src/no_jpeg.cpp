// The JPEG reader of a build without libjpeg (the page's module, whose
// browser decodes JPEG itself): a JPEG that reaches it is refused in words.
#include "decoder.h"

namespace pictures {

int32_t decode_jpeg(Decoding& decoding) { return fail(decoding.error, PictureErrorCode::JPEG_NOT_READ); }

}  // namespace pictures
