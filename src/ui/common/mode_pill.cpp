#include "ui/common/mode_pill.h"

namespace ostrelin::modePill {

bool filled(QStringView mode)
{
    return mode == u"enforce";
}

QString text(QStringView mode)
{
    return filled(mode) ? QStringLiteral("PROTECTION") : QStringLiteral("OBSERVATION");
}

} // namespace ostrelin::modePill
