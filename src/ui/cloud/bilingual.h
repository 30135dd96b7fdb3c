#pragma once

#include "common/lang.h"

namespace ostrelin {

/// `lang::tr` of two literal texts. Named apart from tr, which inside a QObject is QObject::tr.
[[nodiscard]] inline QString bi(const char16_t *fr, const char16_t *en)
{
    return lang::tr(QString::fromUtf16(fr), QString::fromUtf16(en));
}

} // namespace ostrelin
