// SPDX-License-Identifier: GPL-3.0-or-later
// The types the extension is checked against (check/run): GJS, a current GNOME Shell (the gi:// and
// resource:/// modules the module build imports, and the shell's `global`).
import '@girs/gjs';
import '@girs/gjs/dom';
import '@girs/gjs/ambient';
import '@girs/gnome-shell/ambient';
import '@girs/gnome-shell/extensions/global';
import '@girs/clutter-16/ambient';
import '@girs/glib-2.0/ambient';
import '@girs/gobject-2.0/ambient';
import '@girs/gio-2.0/ambient';
import '@girs/meta-16/ambient';
import '@girs/shell-16/ambient';
import '@girs/st-16/ambient';
