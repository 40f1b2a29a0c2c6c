// The shell opens the overview at start-up: it is closed as soon as the start-up is complete, so the windows of a
// test are on the desktop, the clock is hidden, and then a file in the runtime folder says that the desktop is ready.
// A test arranges windows as a user would drag them, through org.fenestrix.TestSession on the session bus (GNOME
// Shell has no command interface of its own that is open to any client).
const { Gio, GLib } = imports.gi;
const Main = imports.ui.main;

const testSessionXml = `
<node>
  <interface name="org.fenestrix.TestSession">
    <method name="Place">
      <arg type="s" direction="in" name="title"/>
      <arg type="d" direction="in" name="x"/>
      <arg type="d" direction="in" name="y"/>
      <arg type="d" direction="in" name="width"/>
      <arg type="d" direction="in" name="height"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="Move">
      <arg type="s" direction="in" name="title"/>
      <arg type="d" direction="in" name="dx"/>
      <arg type="d" direction="in" name="dy"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="MoveTo">
      <arg type="s" direction="in" name="title"/>
      <arg type="d" direction="in" name="x"/>
      <arg type="d" direction="in" name="y"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="Minimise">
      <arg type="s" direction="in" name="title"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="Restore">
      <arg type="s" direction="in" name="title"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="Raise">
      <arg type="s" direction="in" name="title"/>
      <arg type="b" direction="out" name="found"/>
    </method>
  </interface>
</node>`;

// Places and sizes come in the desktop's logical pixels, as its Wayland clients and the pointer see them, for X
// clients too; fractions of one, as a step of one device pixel may be, are rounded once scaled. Mutter's stage has the
// monitor's own pixels unless it scales the monitor's framebuffer (a fractional scale).
function stageScale(window) {
    const mutter = new Gio.Settings({schema_id: 'org.gnome.mutter'});
    if (mutter.get_strv('experimental-features').includes('scale-monitor-framebuffer'))
        return 1;
    return global.display.get_monitor_scale(window.get_monitor());
}

function windowTitled(title) {
    return global.get_window_actors().map(actor => actor.meta_window).find(w => w.get_title() === title);
}

const testSession = {
    Place(title, x, y, width, height) {
        const window = windowTitled(title);
        if (window === undefined)
            return false;
        const s = stageScale(window);
        window.move_resize_frame(true, Math.round(x * s), Math.round(y * s), Math.round(width * s),
            Math.round(height * s));
        return true;
    },
    Move(title, dx, dy) {
        const window = windowTitled(title);
        if (window === undefined)
            return false;
        const frame = window.get_frame_rect();
        const s = stageScale(window);
        window.move_frame(true, frame.x + Math.round(dx * s), frame.y + Math.round(dy * s));
        return true;
    },
    MoveTo(title, x, y) {
        const window = windowTitled(title);
        if (window === undefined)
            return false;
        const s = stageScale(window);
        window.move_frame(true, Math.round(x * s), Math.round(y * s));
        return true;
    },
    Minimise(title) {
        const window = windowTitled(title);
        window?.minimize();
        return window !== undefined;
    },
    Restore(title) {
        const window = windowTitled(title);
        window?.unminimize();
        window?.activate(global.get_current_time());
        return window !== undefined;
    },
    Raise(title) {
        const window = windowTitled(title);
        window?.activate(global.get_current_time());
        return window !== undefined;
    },
};

function desktopShown() {
    Main.overview.hide();
    // The top bar's clock changes the screen each minute, where tests compare the whole output before and after a
    // step.
    Main.panel.statusArea.dateMenu.hide();
    GLib.timeout_add(GLib.PRIORITY_DEFAULT, 20, () => {
        if (Main.overview.visible || Main.overview.animationInProgress)
            return GLib.SOURCE_CONTINUE;
        GLib.file_set_contents(`${GLib.get_user_runtime_dir()}/desktop-ready`, '');
        return GLib.SOURCE_REMOVE;
    });
}

function init() {
    const exported = Gio.DBusExportedObject.wrapJSObject(testSessionXml, testSession);
    return {
        enable() {
            exported.export(Gio.DBus.session, '/org/fenestrix/TestSession');
            if (Main.layoutManager._startingUp)
                Main.layoutManager.connect('startup-complete', desktopShown);
            else
                desktopShown();
        },
        disable() {
            exported.unexport();
        },
    };
}
