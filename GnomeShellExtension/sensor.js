// SPDX-License-Identifier: GPL-3.0-or-later
// The part of Quillory that runs inside GNOME Shell. On Wayland the application (an XWayland program) cannot
// see drags between Wayland programs, nor keys pressed while a Wayland window has the focus; the shell sees
// both. This sensor tells the running application, over the session bus, when a drag of files, links or
// images begins (with its types), where the pointer is while the button is held, and when the drag ends;
// and it binds the application's hot key in the shell. It talks only while the application is on the bus
// (its name is watched, never activated), and between drags it only listens to the drag selection: the
// pointer is polled only while a drag is under way.
//
// This file is shared by both entry points (legacy.js for GNOME Shell 43 and 44, module.js for 45 and
// later); the build puts it in front of the entry point, which hands it the libraries.

/* exported QuillorySensor */

// The application's side of the conversation (QtDBus in the application).
const kApplicationBusName = 'app.quillory.Quillory';
const kSensorObjectPath = '/app/quillory/Quillory/ShellSensor';
const kSensorInterface = 'app.quillory.Quillory.ShellSensor';
const kInterfaceVersion = 1;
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
    // `libs`: {Gio, GLib, GObject, Meta, Shell, Clutter, Main}; `extensionPath`: the extension's folder.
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
    }

    enable() {
        const {Gio} = this._libs;
        this._settings = this._makeSettings();
        this._watchId = Gio.bus_watch_name(Gio.BusType.SESSION, kApplicationBusName,
            Gio.BusNameWatcherFlags.NONE, (connection, name, owner) => this._appeared(owner),
            () => this._vanished());
    }

    disable() {
        const {Gio} = this._libs;
        if (this._watchId)
            Gio.bus_unwatch_name(this._watchId);
        this._watchId = 0;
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
                if ('HotKey' in changed)
                    this._bindHotKey(changed.HotKey.deep_unpack());
            });
        Gio.DBus.session.call(owner, kSensorObjectPath, 'org.freedesktop.DBus.Properties', 'Get',
            new GLib.Variant('(ss)', [kSensorInterface, 'HotKey']), new GLib.VariantType('(v)'),
            Gio.DBusCallFlags.NO_AUTO_START, -1, null, (connection, result) => {
                try {
                    const [value] = connection.call_finish(result).deep_unpack();
                    if (this._owner === owner)
                        this._bindHotKey(value.deep_unpack());
                } catch (e) {
                    log(`Quillory: no hot key from the application: ${e.message}`);
                }
            });
        this._send('Attach', '(u)', [kInterfaceVersion]);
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
    }

    // Fire and forget: nothing waits for the application, and nothing starts it.
    _send(method, signature, values) {
        const {Gio, GLib} = this._libs;
        if (!this._owner)
            return;
        Gio.DBus.session.call(this._owner, kSensorObjectPath, kSensorInterface, method,
            new GLib.Variant(signature, values), null, Gio.DBusCallFlags.NO_AUTO_START, -1, null, null);
    }

    // --- Drags

    _selectionChanged(type, source) {
        const {Meta} = this._libs;
        if (type !== Meta.SelectionType.SELECTION_DND || !this._isWaylandSource(source) || this._pollId)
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

    // Only drags of Wayland programs: after a drag of an X11 program the selection keeps an in-memory source of
    // the shell's own bridge, and X11 drags reach the application directly.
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
