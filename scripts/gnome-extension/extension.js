// The shell opens the overview at start-up: it is closed as soon as the start-up is complete, so the windows of a
// test are on the desktop, and then a file in the runtime folder says that the desktop is ready.
const { GLib } = imports.gi;
const Main = imports.ui.main;

function desktopShown() {
    Main.overview.hide();
    GLib.timeout_add(GLib.PRIORITY_DEFAULT, 20, () => {
        if (Main.overview.visible || Main.overview.animationInProgress)
            return GLib.SOURCE_CONTINUE;
        GLib.file_set_contents(`${GLib.get_user_runtime_dir()}/desktop-ready`, '');
        return GLib.SOURCE_REMOVE;
    });
}

function init() {
    return {
        enable() {
            if (Main.layoutManager._startingUp)
                Main.layoutManager.connect('startup-complete', desktopShown);
            else
                desktopShown();
        },
        disable() {},
    };
}
