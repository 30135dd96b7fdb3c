import QtQuick
import Ostrelin

// Where one of the shield's panels goes (summary, map, attackers, alert settings, side overview,
// incidents, admin and money); `panel` names it. It stays empty until the panel is placed here.
Item {
    property string panel
    objectName: panel
}
