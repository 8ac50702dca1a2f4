// SPDX-License-Identifier: GPL-3.0-or-later
// For headless test sessions only (never install it on a real desktop): hides the overview the shell opens at
// start, blocks notification banners (a root session announces itself at the top centre), and offers org.quillorytools.TestSession on the session bus: Shot(path) writes a PNG of the whole screen
// (the shell's own Screenshot interface refuses callers that are not allow-listed), Eval(code) returns the JSON of
// a JavaScript expression evaluated in the shell (org.gnome.Shell.Eval is locked outside unsafe mode).
const { Gio, GLib, Shell } = imports.gi;
const Main = imports.ui.main;
const XML = `<node><interface name="org.quillorytools.TestSession">
<method name="Shot"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
<method name="Eval"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
</interface></node>`;
let exported = null, nameId = 0, startupId = 0;
class TestSession {
    ShotAsync([path], invocation) {
        const stream = Gio.File.new_for_path(path).replace(null, false, Gio.FileCreateFlags.NONE, null);
        const shooter = new Shell.Screenshot();
        shooter.screenshot(true, stream, (o, result) => {
            let ok = false;
            try { ok = shooter.screenshot_finish(result)[0]; } catch (e) { log(`TestSession: screenshot failed: ${e}`); }
            stream.close(null);
            invocation.return_value(new GLib.Variant('(b)', [ok]));
        });
    }
    Eval(code) {
        try { return JSON.stringify(eval(code)); } catch (e) { return `ERROR ${e}`; }
    }
}
function init() {}
function enable() {
    Main.messageTray.bannerBlocked = true;
    exported = Gio.DBusExportedObject.wrapJSObject(XML, new TestSession());
    exported.export(Gio.DBus.session, '/org/quillorytools/TestSession');
    nameId = Gio.bus_own_name(Gio.BusType.SESSION, 'org.quillorytools.TestSession', 0, null, null, null);
    if (Main.layoutManager._startingUp)
        startupId = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    else
        Main.overview.hide();
}
function disable() {
    Main.messageTray.bannerBlocked = false;
    if (startupId) Main.layoutManager.disconnect(startupId);
    startupId = 0;
    if (exported) exported.unexport();
    exported = null;
    if (nameId) Gio.bus_unown_name(nameId);
    nameId = 0;
}
