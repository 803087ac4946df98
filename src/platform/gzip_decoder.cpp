/*
 * Offers the gzip decoders compiled in under the TESSARINE_HAS_ISAL switch, and makes one of a
 * requested kind.
 */
#include "platform/gzip_decoder.hpp"

namespace platform {

std::unique_ptr<GzipDecoder> make_zlib_decoder();
#if TESSARINE_HAS_ISAL
std::unique_ptr<GzipDecoder> make_isal_decoder();
#endif

std::vector<InflaterKind> built_inflaters() {
#if TESSARINE_HAS_ISAL
    return {InflaterKind::isal, InflaterKind::zlib};
#else
    return {InflaterKind::zlib};
#endif
}

std::string_view inflater_name(InflaterKind kind) { return kind == InflaterKind::isal ? "ISA-L" : "zlib"; }

std::unique_ptr<GzipDecoder> make_gzip_decoder(InflaterKind kind) {
#if TESSARINE_HAS_ISAL
    if (kind == InflaterKind::isal) return make_isal_decoder();
#endif
    (void)kind;
    return make_zlib_decoder();
}

}  // namespace platform
