// SPDX-License-Identifier: GPL-3.0-or-later
// The part of Quillory that runs inside GNOME Shell. On Wayland the application (an XWayland program) cannot
// see drags between Wayland programs, nor keys pressed while a Wayland window has the focus; the shell sees
// both. This sensor tells the running application, over the session bus, when a drag of files, links or
// images begins (with its types), where the pointer is while the button is held, and when the drag ends;
// and it binds the application's hot key in the shell. It talks only while the application is on the bus
// (its name is watched, never activated), and between drags it only listens to the drag selection: the
// pointer is polled only while a drag is under way.
//
// A stock GNOME session shows no tray icons, so the sensor also shows the application's tray menu in the
// top bar: an indicator with the application's icon, whose entries, titles and paused look all come from
// the application (its Menu and Paused properties), and whose choices go back to it with the pointer's
// position. The indicator is there only while the application is attached and no tray host
// (StatusNotifierWatcher, e.g. the AppIndicator extension) serves the session: there the application's
// own tray icon shows, and one icon is enough.
//
// This file is shared by both entry points (legacy.js for GNOME Shell 43 and 44, module.js for 45 and
// later); the build puts it in front of the entry point, which hands it the libraries.

/* exported QuillorySensor */

// The application's side of the conversation (QtDBus in the application).
const kApplicationBusName = 'app.quillory.Quillory';
const kSensorObjectPath = '/app/quillory/Quillory/ShellSensor';
const kSensorInterface = 'app.quillory.Quillory.ShellSensor';
const kInterfaceVersion = 1;
// The bus name of a tray host: while it has an owner, the application's own tray icon is shown there.
const kTrayHostBusName = 'org.kde.StatusNotifierWatcher';
// The indicator's role in the top bar (Main.panel.statusArea).
const kIndicatorRole = 'quillory';
// The settings key the hot key is bound under (schemas/); its value is set here from the application's
// HotKey property, in memory only.
const kHotKeySetting = 'show-island';
// About 60 pointer samples a second while the button is held: enough for wiggles, and nothing between drags.
const kPollMilliseconds = 16;

// Types of a drag the island can take: files, links and images.
function carriesFilesLinksOrImages(types) {
    return types.some(type => type === 'text/uri-list' || type === 'text/x-moz-url' ||
        type === 'application/vnd.portal.files' || type === 'application/vnd.portal.filetransfer' ||
        type.startsWith('image/'));
}

var QuillorySensor = class QuillorySensor {
    // `libs`: {Gio, GLib, GObject, Meta, Shell, St, Clutter, Main, PanelMenu, PopupMenu}; `extensionPath`:
    // the extension's folder.
    constructor(libs, extensionPath) {
        this._libs = libs;
        this._extensionPath = extensionPath;
        this._watchId = 0;
        this._owner = null; // the application's unique bus name while it is on the bus
        this._selectionId = 0;
        this._propertiesId = 0;
        this._pollId = 0;
        this._last = null; // the last pointer position sent during a drag
        this._settings = null;
        this._hotKey = '';
        this._hotKeyBound = false;
        this._attached = false; // the application answered Attach
        this._trayHostWatchId = 0;
        this._trayHostServing = false;
        this._menu = []; // [id, title, kind, enabled, checked] from the application's Menu property
        this._paused = false;
        this._indicator = null;
        this._icon = null;
    }

    enable() {
        const {Gio} = this._libs;
        this._settings = this._makeSettings();
        this._trayHostWatchId = Gio.bus_watch_name(Gio.BusType.SESSION, kTrayHostBusName,
            Gio.BusNameWatcherFlags.NONE, () => this._trayHostChanged(true),
            () => this._trayHostChanged(false));
        this._watchId = Gio.bus_watch_name(Gio.BusType.SESSION, kApplicationBusName,
            Gio.BusNameWatcherFlags.NONE, (connection, name, owner) => this._appeared(owner),
            () => this._vanished());
    }

    disable() {
        const {Gio} = this._libs;
        if (this._watchId)
            Gio.bus_unwatch_name(this._watchId);
        this._watchId = 0;
        if (this._trayHostWatchId)
            Gio.bus_unwatch_name(this._trayHostWatchId);
        this._trayHostWatchId = 0;
        this._stopPolling();
        this._send('Detach', '()', []);
        this._vanished();
        this._settings = null;
    }

    // --- The application

    _appeared(owner) {
        const {Gio, GLib} = this._libs;
        this._vanished();
        this._owner = owner;
        this._selectionId = global.display.get_selection().connect('owner-changed',
            (selection, type, source) => this._selectionChanged(type, source));
        this._propertiesId = Gio.DBus.session.signal_subscribe(owner, 'org.freedesktop.DBus.Properties',
            'PropertiesChanged', kSensorObjectPath, kSensorInterface, Gio.DBusSignalFlags.NONE,
            (connection, sender, path, iface, signal, parameters) => {
                const [, changed] = parameters.deep_unpack();
                this._propertiesChanged(changed);
            });
        Gio.DBus.session.call(owner, kSensorObjectPath, 'org.freedesktop.DBus.Properties', 'GetAll',
            new GLib.Variant('(s)', [kSensorInterface]), new GLib.VariantType('(a{sv})'),
            Gio.DBusCallFlags.NO_AUTO_START, -1, null, (connection, result) => {
                try {
                    const [properties] = connection.call_finish(result).deep_unpack();
                    if (this._owner === owner)
                        this._propertiesChanged(properties);
                } catch (e) {
                    log(`Quillory: no properties from the application: ${e.message}`);
                }
            });
        Gio.DBus.session.call(owner, kSensorObjectPath, kSensorInterface, 'Attach',
            new GLib.Variant('(u)', [kInterfaceVersion]), null, Gio.DBusCallFlags.NO_AUTO_START, -1, null,
            (connection, result) => {
                try {
                    connection.call_finish(result);
                    if (this._owner === owner) {
                        this._attached = true;
                        this._updateIndicator();
                    }
                } catch (e) {
                    log(`Quillory: the application did not take the extension: ${e.message}`);
                }
            });
    }

    // `changed`: property names to GLib.Variant values.
    _propertiesChanged(changed) {
        if ('HotKey' in changed)
            this._bindHotKey(changed.HotKey.deep_unpack());
        if ('Menu' in changed)
            this._menu = changed.Menu.deep_unpack();
        if ('Paused' in changed)
            this._paused = changed.Paused.deep_unpack();
        if ('Menu' in changed || 'Paused' in changed)
            this._updateIndicator();
    }

    _vanished() {
        const {Gio} = this._libs;
        this._stopPolling();
        if (this._selectionId)
            global.display.get_selection().disconnect(this._selectionId);
        this._selectionId = 0;
        if (this._propertiesId)
            Gio.DBus.session.signal_unsubscribe(this._propertiesId);
        this._propertiesId = 0;
        this._bindHotKey('');
        this._owner = null;
        this._attached = false;
        this._menu = [];
        this._paused = false;
        this._updateIndicator();
    }

    // Fire and forget: nothing waits for the application, and nothing starts it.
    _send(method, signature, values) {
        const {Gio, GLib} = this._libs;
        if (!this._owner)
            return;
        Gio.DBus.session.call(this._owner, kSensorObjectPath, kSensorInterface, method,
            new GLib.Variant(signature, values), null, Gio.DBusCallFlags.NO_AUTO_START, -1, null, null);
    }

    // --- The indicator

    _trayHostChanged(serving) {
        this._trayHostServing = serving;
        this._updateIndicator();
    }

    // Shows, refreshes or removes the indicator as the application, its menu and the tray host stand.
    _updateIndicator() {
        const {Gio, Main, PanelMenu, St} = this._libs;
        const wanted = this._owner !== null && this._attached && !this._trayHostServing &&
            this._menu.length > 0;
        if (!wanted) {
            if (this._indicator)
                this._indicator.destroy(); // also leaves Main.panel.statusArea
            this._indicator = null;
            this._icon = null;
            return;
        }
        if (!this._indicator) {
            this._indicator = new PanelMenu.Button(0.0, 'Quillory', false);
            this._icon = new St.Icon({style_class: 'system-status-icon'});
            this._indicator.add_child(this._icon);
            Main.panel.addToStatusArea(kIndicatorRole, this._indicator);
        }
        const icon = this._paused ? 'tray-paused-symbolic.svg' : 'tray-symbolic.svg';
        this._icon.gicon = Gio.icon_new_for_string(`${this._extensionPath}/icons/${icon}`);
        this._fillMenu();
    }

    _fillMenu() {
        const {PopupMenu} = this._libs;
        const menu = this._indicator.menu;
        menu.removeAll();
        for (const [id, title, kind, enabled, checked] of this._menu) {
            if (kind === 'separator') {
                menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
                continue;
            }
            if (kind !== 'item')
                continue; // a kind of a later application
            const item = new PopupMenu.PopupMenuItem(title);
            item.setSensitive(enabled);
            if (checked)
                item.setOrnament(PopupMenu.Ornament.CHECK);
            // The pointer goes along: the application (on XWayland) cannot see it over the top bar.
            item.connect('activate', () => {
                const [x, y] = global.get_pointer();
                this._send('MenuEntryChosen', '(sdd)', [id, x, y]);
            });
            menu.addMenuItem(item);
        }
    }

    // --- Drags

    _selectionChanged(type, source) {
        const {Meta} = this._libs;
        if (type !== Meta.SelectionType.SELECTION_DND)
            return;
        // The drag selection emptied while a drag is followed: the drag is over, dropped or given up with
        // Escape while the button may still be held (the pointer alone would say it goes on).
        if (source === null && this._pollId) {
            this._stopPolling();
            return;
        }
        // A Wayland program's drag, or an X11 program's once it reaches a Wayland window or the desktop (the
        // shell then carries it on as a Wayland drag, and only the shell sees the pointer there).
        if (!this._isWaylandSource(source) || this._pollId)
            return;
        const types = source.get_mimetypes();
        if (!carriesFilesLinksOrImages(types))
            return;
        const [x, y] = global.get_pointer();
        this._last = [x, y];
        // The application keeps quiet over a full-screen window, which it cannot see among Wayland ones.
        const display = global.display;
        const fullScreen = display.get_monitor_in_fullscreen(display.get_current_monitor());
        this._send('DragBegan', '(asddxb)', [types, x, y, this._libs.GLib.get_monotonic_time(), fullScreen]);
        this._pollId = this._libs.GLib.timeout_add(this._libs.GLib.PRIORITY_DEFAULT, kPollMilliseconds,
            () => this._poll());
    }

    // Only drags the shell carries as Wayland drags: after a drag of an X11 program the selection may keep an
    // in-memory source of the shell's own bridge, which is no drag.
    _isWaylandSource(source) {
        return source !== null && this._libs.GObject.type_name_from_instance(source) ===
            'MetaSelectionSourceWayland';
    }

    _poll() {
        const {Clutter, GLib} = this._libs;
        const [x, y, modifiers] = global.get_pointer();
        if (!(modifiers & Clutter.ModifierType.BUTTON1_MASK)) {
            this._pollId = 0;
            this._send('DragEnded', '(dd)', [x, y]);
            return GLib.SOURCE_REMOVE;
        }
        if (x !== this._last[0] || y !== this._last[1]) {
            this._last = [x, y];
            this._send('DragMoved', '(ddx)', [x, y, GLib.get_monotonic_time()]);
        }
        return GLib.SOURCE_CONTINUE;
    }

    _stopPolling() {
        if (!this._pollId)
            return;
        this._libs.GLib.source_remove(this._pollId);
        this._pollId = 0;
        const [x, y] = global.get_pointer();
        this._send('DragEnded', '(dd)', [x, y]);
    }

    // --- The hot key

    // In-memory settings over the extension's own schema: the accelerator comes from the application each
    // time, so nothing is written to the user's settings.
    _makeSettings() {
        const {Gio} = this._libs;
        const source = Gio.SettingsSchemaSource.new_from_directory(`${this._extensionPath}/schemas`,
            Gio.SettingsSchemaSource.get_default(), false);
        const schema = source.lookup('org.gnome.shell.extensions.quillory', false);
        return new Gio.Settings({settings_schema: schema, backend: Gio.memory_settings_backend_new()});
    }

    // `accelerator` in the shell's form ("<Control><Shift>d"), or '' for none.
    _bindHotKey(accelerator) {
        const {Meta, Shell, Main} = this._libs;
        if (accelerator === this._hotKey && this._hotKeyBound === (accelerator !== ''))
            return;
        if (this._hotKeyBound)
            Main.wm.removeKeybinding(kHotKeySetting);
        this._hotKeyBound = false;
        this._hotKey = accelerator;
        if (!accelerator || !this._settings)
            return;
        this._settings.set_strv(kHotKeySetting, [accelerator]);
        const action = Main.wm.addKeybinding(kHotKeySetting, this._settings, Meta.KeyBindingFlags.NONE,
            Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW, () => {
                const [x, y] = global.get_pointer();
                this._send('HotKeyPressed', '(dd)', [x, y]);
            });
        this._hotKeyBound = action !== Meta.KeyBindingAction.NONE;
        if (!this._hotKeyBound)
            log(`Quillory: the shell refused the hot key ${accelerator}`);
    }
};
