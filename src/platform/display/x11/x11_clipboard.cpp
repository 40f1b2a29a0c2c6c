/*
 * Fetches the clipboard's bytes from their owner with X11 selection requests on Qt's own
 * connection. A request names a property of a small private window; the owner writes its answer
 * there, the event filter sees the notice, sets a flag and quits a nested event loop, and the
 * waiting code then reads and deletes the property. The owner is asked first what it offers, then
 * for one wanted type. Requests share one property and one set of flags, so they must run one
 * after another.
 */
#include "platform/display/x11/x11_clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <xcb/xcb.h>

#include "platform/display/x11/x11_connection.h"
#include "platform/errors.h"
#include "platform/event_loop.h"

namespace fx {

namespace {

// The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE comes back only when
// the reply fails.
xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name)
{
    const auto reply = own(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// One conversation with the clipboard's owner: requests into a property of
// a window of its own, and their answers taken from Qt's stream of events.
class Conversation : public QAbstractNativeEventFilter {
public:
    Conversation(xcb_connection_t* c, int timeoutMs) : c_(c), timeoutMs_(timeoutMs), deadline_(timeoutMs)
    {
        window_ = xcb_generate_id(c);
        // Without this mask the server would not report property changes, and the pieces of an
        // INCR answer would go unnoticed.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        clipboard_ = atom(c, "CLIPBOARD");
        property_ = atom(c, "FENESTRIX_PASTE");
        incr_ = atom(c, "INCR");
        qGuiApp->installNativeEventFilter(this);
    }
    ~Conversation() override
    {
        qGuiApp->removeNativeEventFilter(this);
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }
    // The application holds the filter by its address and the destructor destroys the window, so a
    // copy would destroy it twice.
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    [[nodiscard]] bool ownerThere()
    {
        const auto owner = own(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr));
        return owner && owner->owner != XCB_NONE;
    }

    // The owner's answer to a request for `target`: its bytes and their
    // type, none where it refused. An answer too large for one property
    // comes in pieces (INCR), each its own wait.
    std::optional<QByteArray> ask(xcb_atom_t target, qint64 maxBytes)
    {
        converted_ = false;
        refused_ = false;
        xcb_convert_selection(c_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        wait([this] { return converted_; });
        if (refused_)
            return std::nullopt;
        xcb_atom_t type = XCB_ATOM_NONE;
        QByteArray bytes = take(&type);
        if (type != incr_)
            return bytes;
        // What was read is only the announcement of an INCR transfer. Reading it also deleted the
        // property, which tells the owner to write the first piece.
        bytes.clear();
        for (;;) {
            wait([this] { return newValue_; });
            QByteArray piece = take(&type);
            // A property of no length is INCR's end mark.
            if (piece.isEmpty())
                return bytes;
            // Checked before the piece is added: with a limit of 100 and 60 bytes held, a piece of
            // 40 passes and one of 41 throws.
            if (bytes.size() + piece.size() > maxBytes)
                throw RuntimeError(ErrorNumber::InvalidPicture, "ピクチャが大きすぎます。");
            bytes += piece;
            // An owner that goes on sending has answered: the time starts again.
            deadline_.setRemainingTime(timeoutMs_);
        }
    }

    [[nodiscard]] xcb_atom_t atomOf(const QString& name) const { return atom(c_, name.toLatin1()); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client, as an owner's SelectionNotify is: 159
        // & 0x7f gives 31, XCB_SELECTION_NOTIFY.
        switch (e->response_type & 0x7f) {
        case XCB_SELECTION_NOTIFY: {
            const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            if (n->requestor != window_)
                return false;
            converted_ = true;
            refused_ = n->property == XCB_ATOM_NONE;
            loop_.quit();
            return true;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* n = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            // The deletion in take() raises a notice too; it must not pass for a new piece.
            if (n->window != window_ || n->atom != property_ || n->state != XCB_PROPERTY_NEW_VALUE)
                return false;
            newValue_ = true;
            loop_.quit();
            return true;
        }
        default: return false;
        }
    }

private:
    // Runs the event loop, the windows repainting and taking no input, until
    // `answered` or the time is up: one time for all the requests of a
    // conversation.
    template <typename Answered>
    void wait(Answered answered)
    {
        QTimer late;
        late.setSingleShot(true);
        QObject::connect(&late, &QTimer::timeout, &loop_, &QEventLoop::quit);
        // Each wait gets what is left of the shared time: of 5000 ms, an answer after 2000 leaves
        // 3000 to the next request.
        late.start(static_cast<int>(deadline_.remainingTime()));
        // The filter quits the loop for either kind of event, so a property notice that comes
        // before the SelectionNotify only sends it round again.
        while (!answered() && late.isActive())
            loop_.exec(QEventLoop::ExcludeUserInputEvents);
        // Asked once more, so that an answer handled just as the time ran out still counts.
        if (!answered())
            throw RuntimeError(ErrorNumber::ClipboardSilent, "クリップボードの画像を持っているプログラムが" +
                                                                 std::to_string(timeoutMs_ / 1000) +
                                                                 "秒のあいだ答えないので、貼り付けをやめました。");
        // The owner writes the property before it sends SelectionNotify, so the flag may already
        // be set by the announcement; left set, it would end the wait for the first piece too
        // early.
        newValue_ = false;
    }

    // The property's whole value, which is deleted: for INCR, the owner's
    // sign to send the next piece.
    QByteArray take(xcb_atom_t* type)
    {
        QByteArray bytes;
        uint32_t offset = 0;  // in 32-bit units
        for (;;) {
            const auto reply = own(xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, 1 << 20), nullptr));
            if (!reply)
                break;
            *type = reply->type;
            const int length = xcb_get_property_value_length(reply.get());
            bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            // A reply holds at most 1 << 20 units, 4 MiB, and one with more to follow is full, so
            // the division leaves no remainder. A value of 10 MiB takes three rounds: 4, 4 and 2.
            offset += static_cast<uint32_t>(length) / 4;
            if (reply->bytes_after == 0)
                break;
        }
        xcb_delete_property(c_, window_, property_);
        xcb_flush(c_);
        return bytes;
    }

    xcb_connection_t* c_;
    int timeoutMs_;
    QDeadlineTimer deadline_;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
    bool converted_ = false;
    bool refused_ = false;
    bool newValue_ = false;
    QEventLoop loop_;
};

}  // namespace

std::optional<QByteArray> x11ClipboardBytes(const QStringList& types, int timeoutMs, qint64 maxBytes)
{
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    Conversation owner(c, timeoutMs);
    if (!owner.ownerThere())
        return QByteArray();
    const DesktopWait wait(false);
    // What it offers, then the first of those wanted.
    const std::optional<QByteArray> offered = owner.ask(owner.atomOf("TARGETS"), 1 << 20);
    if (!offered)
        return QByteArray();
    // TARGETS is a list of 32-bit atoms: 12 bytes are three types.
    const auto* targets = reinterpret_cast<const xcb_atom_t*>(offered->constData());
    const auto count = static_cast<std::size_t>(offered->size()) / sizeof(xcb_atom_t);
    // The caller's order decides, not the owner's: wanting PNG before BMP gets PNG even if BMP is
    // offered first. A refusal of the type chosen gives empty bytes; later types are not tried.
    for (const QString& type : types) {
        const xcb_atom_t wanted = owner.atomOf(type);
        for (std::size_t i = 0; i < count; ++i)
            if (targets[i] == wanted)
                return owner.ask(wanted, maxBytes).value_or(QByteArray());
    }
    return QByteArray();
}

}  // namespace fx
