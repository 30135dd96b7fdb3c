import QtQuick
import Ostrelin

// The program's line icons, drawn in one colour: dashboard, globe, shield-question, bolt, bell,
// folder, bank, broken-link, back, copy, open, trash, qr, paste and play.
Canvas {
    id: icon
    property string name
    property color tint: Theme.ink
    property real size: 20

    implicitWidth: size
    implicitHeight: size
    onNameChanged: requestPaint()
    onTintChanged: requestPaint()
    onWidthChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        const s = width / 24
        ctx.reset()
        ctx.save()
        ctx.scale(s, s)
        ctx.strokeStyle = icon.tint
        ctx.fillStyle = icon.tint
        ctx.lineWidth = 1.8
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (icon.name) {
        case "dashboard":
            ctx.rect(3, 3, 8, 10); ctx.rect(13, 3, 8, 6); ctx.rect(13, 11, 8, 10); ctx.rect(3, 15, 8, 6)
            break
        case "globe":
            ctx.arc(12, 12, 9, 0, 2 * Math.PI)
            ctx.moveTo(3, 12); ctx.lineTo(21, 12)
            ctx.moveTo(12, 3); ctx.bezierCurveTo(7, 8, 7, 16, 12, 21)
            ctx.moveTo(12, 3); ctx.bezierCurveTo(17, 8, 17, 16, 12, 21)
            break
        case "shield-question":
            ctx.moveTo(12, 2.5); ctx.lineTo(20, 5.5); ctx.lineTo(20, 11)
            ctx.bezierCurveTo(20, 16, 16.5, 19.5, 12, 21.5)
            ctx.bezierCurveTo(7.5, 19.5, 4, 16, 4, 11); ctx.lineTo(4, 5.5); ctx.closePath()
            ctx.moveTo(9.8, 9.5); ctx.bezierCurveTo(9.8, 6.8, 14.2, 6.8, 14.2, 9.5)
            ctx.bezierCurveTo(14.2, 11.2, 12, 11.3, 12, 13.2)
            ctx.moveTo(12, 16.2); ctx.lineTo(12, 16.3)
            break
        case "bolt":
            ctx.moveTo(13, 2.5); ctx.lineTo(5, 13.5); ctx.lineTo(11.5, 13.5); ctx.lineTo(10.5, 21.5)
            ctx.lineTo(19, 10); ctx.lineTo(12.5, 10); ctx.closePath()
            break
        case "bell":
            ctx.moveTo(6, 16.5); ctx.lineTo(6, 10.5); ctx.bezierCurveTo(6, 7, 8.5, 4.5, 12, 4.5)
            ctx.bezierCurveTo(15.5, 4.5, 18, 7, 18, 10.5); ctx.lineTo(18, 16.5); ctx.lineTo(20, 18.5)
            ctx.lineTo(4, 18.5); ctx.closePath()
            ctx.moveTo(10, 21); ctx.lineTo(14, 21)
            break
        case "folder":
            ctx.moveTo(3, 6); ctx.lineTo(9.5, 6); ctx.lineTo(11.5, 8); ctx.lineTo(21, 8); ctx.lineTo(21, 19)
            ctx.lineTo(3, 19); ctx.closePath()
            break
        case "bank":
            ctx.moveTo(3, 9); ctx.lineTo(12, 3.5); ctx.lineTo(21, 9); ctx.closePath()
            ctx.moveTo(6, 11); ctx.lineTo(6, 17); ctx.moveTo(10, 11); ctx.lineTo(10, 17)
            ctx.moveTo(14, 11); ctx.lineTo(14, 17); ctx.moveTo(18, 11); ctx.lineTo(18, 17)
            ctx.moveTo(3, 20); ctx.lineTo(21, 20)
            break
        case "broken-link":
            ctx.moveTo(10, 7); ctx.lineTo(12, 5); ctx.bezierCurveTo(14, 3, 17, 3, 19, 5)
            ctx.bezierCurveTo(21, 7, 21, 10, 19, 12); ctx.lineTo(17, 14)
            ctx.moveTo(14, 17); ctx.lineTo(12, 19); ctx.bezierCurveTo(10, 21, 7, 21, 5, 19)
            ctx.bezierCurveTo(3, 17, 3, 14, 5, 12); ctx.lineTo(7, 10)
            ctx.moveTo(4, 4); ctx.lineTo(7, 7); ctx.moveTo(17, 17); ctx.lineTo(20, 20)
            break
        case "back":
            ctx.moveTo(20, 12); ctx.lineTo(4, 12); ctx.moveTo(10, 6); ctx.lineTo(4, 12); ctx.lineTo(10, 18)
            break
        case "copy":
            ctx.rect(8.5, 8.5, 12, 12)
            ctx.moveTo(5.5, 15.5); ctx.lineTo(3.5, 15.5); ctx.lineTo(3.5, 3.5); ctx.lineTo(15.5, 3.5)
            ctx.lineTo(15.5, 5.5)
            break
        case "open":
            ctx.moveTo(18, 13.5); ctx.lineTo(18, 20); ctx.lineTo(4, 20); ctx.lineTo(4, 6); ctx.lineTo(10.5, 6)
            ctx.moveTo(14, 4); ctx.lineTo(20, 4); ctx.lineTo(20, 10); ctx.moveTo(20, 4); ctx.lineTo(11, 13)
            break
        case "trash":
            ctx.moveTo(4, 6.5); ctx.lineTo(20, 6.5); ctx.moveTo(9, 6.5); ctx.lineTo(9.5, 3.5)
            ctx.lineTo(14.5, 3.5); ctx.lineTo(15, 6.5)
            ctx.moveTo(6, 6.5); ctx.lineTo(7, 20.5); ctx.lineTo(17, 20.5); ctx.lineTo(18, 6.5)
            ctx.moveTo(10, 10.5); ctx.lineTo(10, 16.5); ctx.moveTo(14, 10.5); ctx.lineTo(14, 16.5)
            break
        case "qr":
            ctx.rect(3.5, 3.5, 6.5, 6.5); ctx.rect(14, 3.5, 6.5, 6.5); ctx.rect(3.5, 14, 6.5, 6.5)
            ctx.moveTo(14, 14); ctx.lineTo(14, 17); ctx.moveTo(17.5, 14); ctx.lineTo(20.5, 14)
            ctx.moveTo(17.5, 17.5); ctx.lineTo(17.5, 20.5); ctx.lineTo(20.5, 20.5)
            break
        case "screen":
            ctx.rect(3, 4, 18, 12)
            ctx.moveTo(9, 20); ctx.lineTo(15, 20); ctx.moveTo(12, 16); ctx.lineTo(12, 20)
            ctx.rect(7, 7, 3, 3); ctx.rect(14, 7, 3, 3); ctx.moveTo(7, 13); ctx.lineTo(10, 13)
            ctx.moveTo(14, 13); ctx.lineTo(17, 13)
            break
        case "paste":
            ctx.rect(5, 5, 14, 16)
            ctx.moveTo(9, 5); ctx.lineTo(9, 3); ctx.lineTo(15, 3); ctx.lineTo(15, 5)
            ctx.moveTo(8.5, 11); ctx.lineTo(15.5, 11); ctx.moveTo(8.5, 15); ctx.lineTo(13.5, 15)
            break
        case "play":
            ctx.arc(12, 12, 9, 0, 2 * Math.PI)
            ctx.moveTo(10, 8.5); ctx.lineTo(15.5, 12); ctx.lineTo(10, 15.5); ctx.closePath()
            break
        }
        ctx.stroke()
        ctx.restore()
    }
}
