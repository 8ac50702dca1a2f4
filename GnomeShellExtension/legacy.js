// SPDX-License-Identifier: GPL-3.0-or-later
// The entry point for GNOME Shell 43 and 44 (the imports.* style): the build appends it to sensor.js.

/* exported init */
const {Clutter, GLib, GObject, Gio, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const ExtensionUtils = imports.misc.extensionUtils;

class Extension {
    enable() {
        this._sensor = new QuillorySensor(
            {Clutter, GLib, GObject, Gio, Meta, Shell, St, Main, PanelMenu, PopupMenu},
            ExtensionUtils.getCurrentExtension().path);
        this._sensor.enable();
    }

    disable() {
        this._sensor.disable();
        this._sensor = null;
    }
}

function init() {
    return new Extension();
}
