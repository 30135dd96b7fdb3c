import QtQuick
import QtQuick.Controls.Basic
import Ostrelin

// The window's root: the navigation stack, the banner area, snack bars, the host's dialogs and the
// progress indicator. Everything it shows comes from Host; it answers through Host.
Rectangle {
    id: root
    color: Theme.background
    focus: true

    Behavior on color { ColorAnimation { duration: Theme.animationMs } }

    property int openDialogs: 0

    Component.onCompleted: Host.mounted = true
    Component.onDestruction: Host.mounted = false

    function openDialog(component, properties) {
        // The control that had the focus gets it back when the dialog closes, with its ring if it
        // was reached by keyboard.
        const opener = root.Window.activeFocusItem
        // Controls say visualFocus; the search field says its own.
        const openerRing = opener !== null && ((opener as Control)?.visualFocus ?? opener["visualFocus"]) === true
        const dialog = component.createObject(root, properties)
        if (!dialog) {
            Host.answer(properties.requestId, undefined)
            return null
        }
        root.openDialogs += 1
        // A Connections of the dialog's own, not a connected function: it goes with the dialog.
        closing.createObject(dialog, { target: dialog, focusBack: opener, focusRing: openerRing })
        dialog.open()
        return dialog
    }
    function goBack() {
        if (stack.depth > 1)
            stack.pop()
    }
    function closePage(id) {
        for (let i = stack.depth - 1; i > 0; --i) {
            const item = stack.get(i, StackView.DontLoad)
            if (item && item.pageId === id) {
                stack.pop(stack.get(i - 1))
                return
            }
        }
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        focus: true
        initialItem: firstPage
    }

    // The home screen once start-up has made it; the logo until then.
    Component {
        id: firstPage
        Loader {
            id: firstLoader
            objectName: "firstPage"
            focus: true
            // The view is made with its controller: views require theirs.
            function load() {
                if (String(Host.firstView) !== "")
                    setSource(Host.firstView, { controller: Host.firstController })
                else
                    setSource("HomePlaceholder.qml")
            }
            Component.onCompleted: load()
            onLoaded: if (String(Host.firstView) !== "" && root.compiledAhead === null) compileAhead.armed = true
            Connections {
                target: Host
                function onFirstPageChanged() { firstLoader.load() }
            }
        }
    }

    // Once the home screen has drawn its first frame and the window has had a moment to itself,
    // the pages it opens compile on the loader thread: never before the first frame, which they
    // would delay, and never on their own first opening, which they would hold. Kept with the
    // root, so that the compiled views stay.
    property Component compiledAhead: null
    Connections {
        id: compileAhead
        property bool armed: false
        target: root.Window.window
        enabled: armed
        function onFrameSwapped() {
            compileAhead.armed = false
            compileAheadTimer.start()
        }
    }
    Timer {
        id: compileAheadTimer
        interval: 300
        onTriggered: root.compiledAhead = Qt.createComponent(Host.aheadView, Component.Asynchronous, root)
    }

    // Drops a dialog once it closed and gives the focus back to the control that opened it.
    Component {
        id: closing
        Connections {
            property Item focusBack
            property bool focusRing
            function onClosed() {
                root.openDialogs -= 1
                target.destroy()
                if (focusBack && focusBack.visible && root.openDialogs === 0)
                    focusBack.forceActiveFocus(focusRing ? Qt.TabFocusReason : Qt.PopupFocusReason)
            }
        }
    }

    Component {
        id: pageComponent
        PageFrame {
            onBackRequested: root.goBack()
        }
    }

    // Escape closes the banner first, and goes back only when there is none.
    Shortcut {
        sequences: ["Escape"]
        enabled: root.openDialogs === 0 && !Host.busy && (banner.showing || stack.depth > 1)
        onActivated: banner.showing ? Host.bannerClosed() : root.goBack()
    }
    Shortcut {
        sequences: ["Alt+Left", "Back"]
        enabled: stack.depth > 1 && root.openDialogs === 0 && !Host.busy
        onActivated: root.goBack()
    }

    BannerArea {
        id: banner
        objectName: "bannerArea"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 12
        width: Math.min(parent.width - 24, 640)
        z: 10
    }

    SnackBar {
        id: snack
        anchors.bottom: parent.bottom
        anchors.bottomMargin: snack.clearance
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 560)
        z: 11
    }

    BusyOverlay {
        anchors.fill: parent
        restoreFocusTo: stack
        z: 12
    }

    // Each dialog's view is loaded when it first opens, and kept: the first frame shows none of them.
    property var dialogComponents: ({})
    function dialog(name: string): Component {
        if (!dialogComponents[name])
            dialogComponents[name] = Qt.createComponent("../common/" + name + ".qml")
        return dialogComponents[name]
    }

    Connections {
        target: Host
        function onConfirmRequested(id, title, text, confirmLabel, cancelLabel, destructive) {
            root.openDialog(root.dialog("ConfirmDialog"), {
                requestId: id, heading: title, message: text, destructive: destructive,
                confirmText: confirmLabel || Host.okLabel, cancelText: cancelLabel || Host.cancelLabel
            })
        }
        function onTextRequested(id, title, label, initial, placeholder, confirmLabel, cancelLabel, multiline) {
            root.openDialog(root.dialog("TextDialog"), {
                requestId: id, heading: title, label: label, initial: initial, placeholder: placeholder,
                multiline: multiline,
                confirmText: confirmLabel || Host.okLabel, cancelText: cancelLabel || Host.cancelLabel
            })
        }
        function onChoiceRequested(id, title, options, current, icons, red, sheet) {
            root.openDialog(root.dialog("ChoiceDialog"), {
                requestId: id, heading: title, options: options, current: current, icons: icons, red: red,
                sheet: sheet
            })
        }
        function onChoiceTextRequested(id, title, choices, placeholders, current, confirmLabel, cancelLabel) {
            root.openDialog(root.dialog("ChoiceTextDialog"), {
                requestId: id, heading: title, choices: choices, placeholders: placeholders, current: current,
                confirmText: confirmLabel || Host.okLabel, cancelText: cancelLabel || Host.cancelLabel
            })
        }
        function onTimeRequested(id, title, hour, minute) {
            root.openDialog(root.dialog("TimeDialog"), { requestId: id, heading: title, hour: hour, minute: minute })
        }
        function onDateRequested(id, title, initial, first, last) {
            root.openDialog(root.dialog("DateDialog"), { requestId: id, heading: title, initial: initial, first: first, last: last })
        }
        function onInfoRequested(id, title, blocks, okLabel, copyLabel) {
            root.openDialog(root.dialog("InfoDialog"), {
                requestId: id, heading: title, blocks: blocks, copyText: copyLabel,
                confirmText: okLabel || Host.okLabel
            })
        }
        function onSaveFileRequested(id, proposed, mimeType) {
            root.openDialog(root.dialog("SaveFileDialog"), { requestId: id, proposed: proposed })
        }
        function onSnackRequested(text) {
            snack.show(text)
        }
        function onPagePushed(id, view, controller) {
            stack.push(pageComponent, { pageId: id, view: view, controller: controller })
        }
        function onPagePopRequested(id) {
            root.closePage(id)
        }
    }
}
