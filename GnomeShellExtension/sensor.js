// SPDX-License-Identifier: GPL-3.0-or-later
// The part of Quillory that runs inside GNOME Shell. On Wayland the application (an XWayland program) cannot
// see drags between Wayland programs, nor keys pressed while a Wayland window has the focus; the shell sees
// both. This sensor tells the running application, over the session bus, when a drag of files, links or
// images begins (with its types), where the pointer is while the button is held, and when the drag ends;
// and it binds the application's hot key in the shell. It talks only while the application is on the bus
// (its name is watched, never activated), and between drags it only listens to the drag selection: the
// pointer is polled only while a drag is under way.
//
// Whoever owns the application's name is not trusted for it: while Quillory is not running any program can
// take the name. Before it says anything to an owner, the sensor checks that the owner runs the program it was
// installed with (application.json beside it; the same file, by device and inode, as the owner's
// /proc/<pid>/exe, of the user's own uid, its process unchanged during the check), and talks to that
// connection alone (its unique name), so a later owner is checked anew. What it takes from the application is
// bounded too: the menu's titles are its own (tables.json, written from the application's texts at build
// time; the application sends entry ids and states), it forwards only the drag types the application reads
// (tables.json), and it binds only a hot key with Ctrl or Alt that no binding of the shell uses.
//
// A stock GNOME session shows no tray icons, so the sensor also shows the application's tray menu in the
// top bar: an indicator with the application's icon, whose entries and paused look follow the application
// (its Menu and Paused properties), and whose choices go back to it with the pointer's position. The
// indicator is there only while the application is attached and no tray host (StatusNotifierWatcher, e.g.
// the AppIndicator extension) serves the session: there the application's own tray icon shows, and one icon
// is enough.
//
// This file is shared by both entry points (legacy.js for GNOME Shell 43 and 44, module.js for 45 and
// later); the build puts it in front of the entry point, which hands it the libraries. The D-Bus interface
// is app.quillory.Quillory.ShellSensor.xml beside it (TriggersGnomeShell/ in the source tree).

/* exported QuillorySensor */

// The application's side of the conversation (its interface lies in kInterfaceFile).
const kApplicationBusName = 'app.quillory.Quillory';
const kSensorObjectPath = '/app/quillory/Quillory/ShellSensor';
const kInterfaceVersion = 2;
// What the extension takes from the application's build, never from the bus (see the comment above).
const kInterfaceFile = 'app.quillory.Quillory.ShellSensor.xml';
const kTablesFile = 'tables.json';
const kApplicationFile = 'application.json';
// The bus name of a tray host: while it has an owner, the application's own tray icon is shown there.
const kTrayHostBusName = 'org.kde.StatusNotifierWatcher';
// The indicator's role in the top bar (Main.panel.statusArea).
const kIndicatorRole = 'quillory';
// The settings key the hot key is bound under (schemas/); its value is set here from the application's
// HotKey property, in memory only.
const kHotKeySetting = 'show-island';
// The shell's own bindings, which the application's hot key must leave alone (media-keys' custom bindings
// are read from their own paths).
const kShellBindingSchemas = [
    'org.gnome.desktop.wm.keybindings',
    'org.gnome.shell.keybindings',
    'org.gnome.mutter.keybindings',
    'org.gnome.mutter.wayland.keybindings',
    'org.gnome.settings-daemon.plugins.media-keys',
];
const kCustomBindingSchema = 'org.gnome.settings-daemon.plugins.media-keys.custom-keybinding';
// Modifier names the shell's accelerators use, and the one each stands for.
const kModifiers = {
    control: 'Control', ctrl: 'Control', primary: 'Control', alt: 'Alt', mod1: 'Alt', shift: 'Shift',
    super: 'Super', mod4: 'Super',
};
// About 60 pointer samples a second while the button is held: enough for wiggles, and nothing between drags.
const kPollMilliseconds = 16;

// An accelerator in the shell's form ("<Control><Shift>d") as 'Control+Shift+d' (modifiers sorted, the key
// in lower case), or null where it is not one this sensor understands.
function normalizedAccelerator(accelerator) {
    const match = /^((?:<[A-Za-z0-9]+>)*)([A-Za-z0-9_]+)$/.exec(accelerator);
    if (!match)
        return null;
    const modifiers = new Set();
    for (const [, name] of match[1].matchAll(/<([A-Za-z0-9]+)>/g)) {
        const modifier = kModifiers[name.toLowerCase()];
        if (!modifier)
            return null;
        modifiers.add(modifier);
    }
    return [...[...modifiers].sort(), match[2].toLowerCase()].join('+');
}

/**
 * The libraries the entry point hands over (their types for the checks in check/, which the shell ignores).
 *
 * @typedef {object} ShellLibraries
 * @property {typeof import('gi://Clutter').default} Clutter
 * @property {typeof import('gi://GLib').default} GLib
 * @property {typeof import('gi://GObject').default} GObject
 * @property {typeof import('gi://Gio').default} Gio
 * @property {typeof import('gi://Meta').default} Meta
 * @property {typeof import('gi://Shell').default} Shell
 * @property {typeof import('gi://St').default} St
 * @property {typeof import('resource:///org/gnome/shell/ui/main.js')} Main
 * @property {typeof import('resource:///org/gnome/shell/ui/panelMenu.js')} PanelMenu
 * @property {typeof import('resource:///org/gnome/shell/ui/popupMenu.js')} PopupMenu
 */

var QuillorySensor = class QuillorySensor {
    /**
     * @param {ShellLibraries} libs
     * @param {string} extensionPath the extension's folder
     */
    constructor(libs, extensionPath) {
        this._libs = libs;
        this._extensionPath = extensionPath;
        /** @type {any} the proxy class built from the interface file */
        this._Proxy = null;
        this._program = null; // the program file the application must run
        this._titles = null; // {running: {id: title}, paused: {...}}
        this._dragTypes = new Set();
        this._watchId = 0;
        this._candidate = null; // the owner being checked
        this._owner = null; // the owner's unique name once it is known to be the application
        this._refused = null; // the last owner that is not the application
        this._proxy = null;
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
        this._menu = []; // [id, enabled, checked] from the application's Menu property
        this._paused = false;
        this._indicator = null;
        this._icon = null;
    }

    enable() {
        const {Gio} = this._libs;
        if (!this._readOwnFiles())
            return;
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
        if (this._proxy)
            this._proxy.DetachRemote(() => {});
        this._vanished();
        this._settings = null;
    }

    // The interface, the tables and the program's path, from the extension's folder. Without them (a broken
    // installation) the sensor stays silent.
    _readOwnFiles() {
        const {Gio, GLib} = this._libs;
        const read = name => new TextDecoder().decode(
            GLib.file_get_contents(`${this._extensionPath}/${name}`)[1]);
        try {
            this._Proxy = Gio.DBusProxy.makeProxyWrapper(read(kInterfaceFile));
            const tables = JSON.parse(read(kTablesFile));
            this._titles = tables.menuTitles;
            this._dragTypes = new Set(tables.dragTypes);
            const {program} = JSON.parse(read(kApplicationFile));
            this._program = Gio.File.new_for_path(this._extensionPath).resolve_relative_path(program);
            return true;
        } catch (e) {
            log(`Quillory: the extension's files are incomplete, so it stays off: ${e.message}`);
            return false;
        }
    }

    // --- The application

    // A new owner of the application's name: nothing is said to it before it proves to be the application.
    _appeared(owner) {
        const {Gio, GLib} = this._libs;
        this._vanished();
        this._candidate = owner;
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionCredentials', new GLib.Variant('(s)', [owner]), new GLib.VariantType('(a{sv})'),
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                /** @type {any} */
                let credentials = {};
                try {
                    [credentials] = /** @type {[object]} */ (connection.call_finish(result).deep_unpack());
                } catch (e) {
                    log(`Quillory: no credentials for ${owner}: ${e.message}`);
                }
                if (this._candidate !== owner)
                    return; // it has gone, or another owner is being checked
                this._candidate = null;
                if (!this._isTheApplication(credentials)) {
                    this._refused = owner;
                    log(`Quillory: ${owner} owns ${kApplicationBusName} but does not run ${this._program.get_path()}; ignored`);
                    return;
                }
                this._connect(owner);
            });
    }

    // `credentials`: the bus's a{sv} of the owner's connection. The owner's process must be the user's and run
    // the installed program (the same file: device and inode, whatever path or namespace it was started
    // from), and be the same process before and after the look (a process id is reused only by a new process,
    // which has a later start time).
    _isTheApplication(credentials) {
        const {Gio} = this._libs;
        const uid = credentials.UnixUserID ? credentials.UnixUserID.deep_unpack() : -1;
        const pid = credentials.ProcessID ? credentials.ProcessID.deep_unpack() : 0;
        if (uid !== new Gio.Credentials().get_unix_user() || pid <= 0)
            return false;
        const started = this._startTime(pid);
        const runs = this._fileIdentity(Gio.File.new_for_path(`/proc/${pid}/exe`));
        const program = this._fileIdentity(this._program);
        return started !== null && runs !== null && runs === program && this._startTime(pid) === started;
    }

    // The device and inode of a file (symbolic links followed, /proc's links to a process's program too).
    _fileIdentity(file) {
        const {Gio} = this._libs;
        try {
            const info = file.query_info('unix::device,unix::inode', Gio.FileQueryInfoFlags.NONE, null);
            return `${info.get_attribute_uint32('unix::device')}:${info.get_attribute_uint64('unix::inode')}`;
        } catch {
            return null;
        }
    }

    // A process's start time (field 22 of /proc/<pid>/stat, after the parenthesised name), or null.
    _startTime(pid) {
        const {GLib} = this._libs;
        try {
            const stat = new TextDecoder().decode(GLib.file_get_contents(`/proc/${pid}/stat`)[1]);
            return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19] ?? null;
        } catch {
            return null;
        }
    }

    // Talks to the application at its unique name: should the name pass to another program, nothing follows it.
    _connect(owner) {
        const {Gio} = this._libs;
        this._owner = owner;
        new this._Proxy(Gio.DBus.session, owner, kSensorObjectPath, (/** @type {any} */ proxy,
            /** @type {Error} */ error) => {
            if (error || this._owner !== owner) {
                if (error)
                    log(`Quillory: the application's interface is not there: ${error.message}`);
                return;
            }
            this._proxy = proxy;
            this._propertiesId = proxy.connect('g-properties-changed',
                (p, changed) => this._propertiesChanged(changed.deep_unpack()));
            const cached = {};
            for (const name of proxy.get_cached_property_names() ?? [])
                cached[name] = proxy.get_cached_property(name);
            this._propertiesChanged(cached);
            this._selectionId = global.display.get_selection().connect('owner-changed',
                (selection, type, source) => this._selectionChanged(type, source));
            proxy.AttachRemote(kInterfaceVersion, (result, attachError) => {
                if (attachError) {
                    log(`Quillory: the application did not take the extension: ${attachError.message}`);
                } else if (this._proxy === proxy) {
                    this._attached = true;
                    this._updateIndicator();
                }
            });
        }, null, Gio.DBusProxyFlags.DO_NOT_AUTO_START);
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
        this._stopPolling();
        if (this._selectionId)
            global.display.get_selection().disconnect(this._selectionId);
        this._selectionId = 0;
        if (this._propertiesId)
            this._proxy.disconnect(this._propertiesId);
        this._propertiesId = 0;
        this._bindHotKey('');
        this._candidate = null;
        this._owner = null;
        this._proxy = null;
        this._attached = false;
        this._menu = [];
        this._paused = false;
        this._updateIndicator();
    }

    // Fire and forget: nothing waits for the application, and nothing starts it.
    _send(method, ...values) {
        if (this._proxy)
            this._proxy[`${method}Remote`](...values, () => {});
    }

    // --- The indicator

    _trayHostChanged(serving) {
        this._trayHostServing = serving;
        this._updateIndicator();
    }

    // Shows, refreshes or removes the indicator as the application, its menu and the tray host stand.
    _updateIndicator() {
        const {Gio, Main, PanelMenu, St} = this._libs;
        const wanted = this._proxy !== null && this._attached && !this._trayHostServing &&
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

    // The entries the application names, with this extension's titles: an id without one is left out.
    _fillMenu() {
        const {PopupMenu} = this._libs;
        const menu = /** @type {import('resource:///org/gnome/shell/ui/popupMenu.js').PopupMenu} */ (
            this._indicator.menu);
        const titles = (this._paused ? this._titles.paused : this._titles.running) ?? {};
        menu.removeAll();
        for (const [id, enabled, checked] of this._menu) {
            if (id === '') {
                menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
                continue;
            }
            if (!Object.hasOwn(titles, id))
                continue;
            const item = new PopupMenu.PopupMenuItem(titles[id]);
            item.setSensitive(enabled);
            if (checked)
                item.setOrnament(PopupMenu.Ornament.CHECK);
            // The pointer goes along: the application (on XWayland) cannot see it over the top bar.
            item.connect('activate', () => {
                const [x, y] = global.get_pointer();
                this._send('MenuEntryChosen', id, x, y);
            });
            menu.addMenuItem(item);
        }
    }

    // --- Drags

    _selectionChanged(type, source) {
        const {GLib, Meta} = this._libs;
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
        // Only the types the application reads, and only for a drag that has one.
        const types = source.get_mimetypes().filter(t => this._dragTypes.has(t));
        if (types.length === 0)
            return;
        const [x, y] = global.get_pointer();
        this._last = [x, y];
        // The application keeps quiet over a full-screen window, which it cannot see among Wayland ones.
        const display = global.display;
        const fullScreen = display.get_monitor_in_fullscreen(display.get_current_monitor());
        this._send('DragBegan', types, x, y, GLib.get_monotonic_time(), fullScreen);
        this._pollId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, kPollMilliseconds, () => this._poll());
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
            this._send('DragEnded', x, y);
            return GLib.SOURCE_REMOVE;
        }
        if (x !== this._last[0] || y !== this._last[1]) {
            this._last = [x, y];
            this._send('DragMoved', x, y, GLib.get_monotonic_time());
        }
        return GLib.SOURCE_CONTINUE;
    }

    _stopPolling() {
        if (!this._pollId)
            return;
        this._libs.GLib.source_remove(this._pollId);
        this._pollId = 0;
        const [x, y] = global.get_pointer();
        this._send('DragEnded', x, y);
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

    // Whether the application may have `accelerator` bound: a real key with Ctrl or Alt (a bare Super or Shift
    // combination belongs to the shell and to typing), and no binding of the shell's on it.
    _mayBind(accelerator) {
        const {Clutter} = this._libs;
        const normalized = normalizedAccelerator(accelerator);
        if (normalized === null)
            return false;
        const parts = normalized.split('+');
        const key = accelerator.replace(/^(<[A-Za-z0-9]+>)*/, '');
        if (!parts.includes('Control') && !parts.includes('Alt'))
            return false;
        if (Clutter[`KEY_${key}`] === undefined && Clutter[`KEY_${key.toLowerCase()}`] === undefined)
            return false;
        return !this._shellAccelerators().has(normalized);
    }

    // Every accelerator the shell's own bindings name, normalised.
    _shellAccelerators() {
        const {Gio} = this._libs;
        const source = Gio.SettingsSchemaSource.get_default();
        const found = new Set();
        const add = value => {
            const values = typeof value === 'string' ? [value] : value;
            for (const accelerator of Array.isArray(values) ? values : []) {
                const normalized = normalizedAccelerator(accelerator);
                if (normalized !== null)
                    found.add(normalized);
            }
        };
        const readAll = settings => {
            for (const key of settings.settings_schema.list_keys()) {
                const value = settings.get_value(key);
                if (value.get_type_string() === 'as' || value.get_type_string() === 's')
                    add(value.deep_unpack());
            }
        };
        for (const id of kShellBindingSchemas) {
            if (source.lookup(id, true) === null)
                continue;
            const settings = new Gio.Settings({schema_id: id});
            readAll(settings);
            if (id === 'org.gnome.settings-daemon.plugins.media-keys' &&
                settings.settings_schema.has_key('custom-keybindings') &&
                source.lookup(kCustomBindingSchema, true) !== null) {
                for (const path of settings.get_strv('custom-keybindings'))
                    readAll(new Gio.Settings({schema_id: kCustomBindingSchema, path}));
            }
        }
        return found;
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
        if (!this._mayBind(accelerator)) {
            log(`Quillory: the hot key ${accelerator} is not bound: it needs Ctrl or Alt and a key the shell leaves free`);
            return;
        }
        this._settings.set_strv(kHotKeySetting, [accelerator]);
        const action = Main.wm.addKeybinding(kHotKeySetting, this._settings, Meta.KeyBindingFlags.NONE,
            Shell.ActionMode.NORMAL | Shell.ActionMode.OVERVIEW, () => {
                const [x, y] = global.get_pointer();
                this._send('HotKeyPressed', x, y);
            });
        this._hotKeyBound = action !== Meta.KeyBindingAction.NONE;
        if (!this._hotKeyBound)
            log(`Quillory: the shell refused the hot key ${accelerator}`);
    }
};
