// SPDX-License-Identifier: GPL-3.0-or-later
// The entry point for GNOME Shell 45 and later (ES modules): the build puts these imports first and the
// class below after sensor.js.
import Clutter from 'gi://Clutter';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import Gio from 'gi://Gio';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';
import * as PopupMenu from 'resource:///org/gnome/shell/ui/popupMenu.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
//@body
export default class QuilloryExtension extends Extension {
    enable() {
        this._sensor = new QuillorySensor(
            {Clutter, GLib, GObject, Gio, Meta, Shell, St, Main, PanelMenu, PopupMenu},
            this.path);
        this._sensor.enable();
    }

    disable() {
        this._sensor.disable();
        this._sensor = null;
    }
}
