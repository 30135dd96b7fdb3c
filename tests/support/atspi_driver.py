#!/usr/bin/python3
"""Drives a program through the AT-SPI bus as a screen reader and voice control do.

Reads one command a line on stdin and answers each with one JSON line on stdout:
  tree NAME     the accessible tree of application NAME: one object per node, with its path (child
                indexes from the application), role, name, description, states and actions
  press PATH    runs the node's "Press" action; answers whether the node had one and took it
  alerts        the names of the alerts shown since the last call, oldest first
The alerts are what a screen reader announces on appearance: an alert that becomes showing.
"""

import json
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# This libatspi names its action calls on the accessible itself "deprecated", and has no others.
warnings.filterwarnings("ignore", category=DeprecationWarning)

STATES = {
    "showing": Atspi.StateType.SHOWING,
    "focusable": Atspi.StateType.FOCUSABLE,
    "focused": Atspi.StateType.FOCUSED,
    "selected": Atspi.StateType.SELECTED,
    "checked": Atspi.StateType.CHECKED,
    "enabled": Atspi.StateType.ENABLED,
}

alerts = []


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def actions(node):
    try:
        return [node.get_action_name(i) for i in range(node.get_n_actions())]
    except (GLib.Error, NotImplementedError):
        return []


def walk(node, path, out):
    states = node.get_state_set()
    out.append(
        {
            "path": path,
            "role": node.get_role_name(),
            "name": node.get_name() or "",
            "description": node.get_description() or "",
            "states": [s for s, t in STATES.items() if states.contains(t)],
            "actions": actions(node),
        }
    )
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, path + [i], out)


def at(app, path):
    node = app
    for i in path:
        node = node.get_child_at_index(i) if node is not None else None
    return node


def answer(value):
    sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def on_event(event):
    try:
        if event.detail1 == 1 and event.source.get_role() == Atspi.Role.ALERT:
            alerts.append(event.source.get_name() or "")
    except GLib.Error:
        pass


def command(line):
    global alerts
    word, _, rest = line.strip().partition(" ")
    if word == "tree":
        app = application(rest)
        nodes = []
        if app is not None:
            # Atspi caches what it read; a fresh read each time sees the screen as it is now.
            app.clear_cache()
            walk(app, [], nodes)
        answer(nodes)
    elif word == "press":
        path, _, app_name = rest.partition(" ")
        node = at(application(app_name), [int(i) for i in path.split(".") if i != ""])
        names = actions(node) if node is not None else []
        answer("Press" in names and node.do_action(names.index("Press")))
    elif word == "alerts":
        answer(alerts)
        alerts = []
    else:
        answer(None)


def main():
    listener = Atspi.EventListener.new(on_event)
    listener.register("object:state-changed:showing")
    loop = GLib.MainLoop()

    def readable(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            command(line)
        except Exception as e:  # noqa: BLE001 - the caller waits for one answer a command
            answer({"error": str(e)})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, readable)
    answer("ready")
    loop.run()


if __name__ == "__main__":
    main()
