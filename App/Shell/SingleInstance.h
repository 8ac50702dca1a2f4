// SPDX-License-Identifier: GPL-3.0-or-later
// One Quillory per desktop session. The first instance listens on a local socket in the user's runtime
// folder (named after the display, so a second X session of the same user gets its own); a later launch
// hands its request to it and ends: the files it was given go to the island's shelf, and a launch without
// files reopens the settings, which is how the user comes back to them when the panel shows no tray icon.
//
// `quillory --show-island` asks the running instance to show the island (or put it away) as the hot key does:
// a desktop that binds keys in its own settings (sway's `bindsym`) runs it for a key of the user's choice.
//
// Only this user's processes take part: the socket is made accessible to its owner alone, and each end checks
// the other's user (SO_PEERCRED) before it reads or writes a request, so a socket another user made at the
// agreed path (where the runtime folder is a shared one) is handed nothing.
//
// A request that arrives while the first instance is still starting waits in LaunchRequests until the
// island exists, and is then handled in arrival order.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace quillory::shell {

struct InstanceRequest {
    enum class Kind : quint8 {
        open = 1,   // put `files` on the shelf
        reopen = 2, // show the settings
        ping = 3,   // answered once start-up has finished (the start-up benchmark waits for it)
        showIsland = 4, // show the island, or put it away, as the hot key does
    };
    Kind kind = Kind::reopen;
    std::vector<std::filesystem::path> files;

    bool operator==(const InstanceRequest&) const = default;
};

// The request of a launch with these arguments: each local path, made absolute against `workingDirectory`,
// and each file: URI names a file; other URIs and options are ignored. No file at all is a reopen, or with
// `--show-island` a show-island request.
inline constexpr const char* kShowIslandOption = "--show-island";

[[nodiscard]] InstanceRequest requestFromArguments(const QStringList& arguments,
                                                   const QString& workingDirectory);

// The display a DISPLAY value names, in one spelling: ":0", ":0.0", "unix:0" and "unix:0.0" all name the
// local display 0 (the screen number does not matter: the island covers every screen of a display). A
// remote display keeps its host ("example.org:10"). Unreadable values come back as they are.
[[nodiscard]] QString normalizedDisplay(const QString& display);

// The message on the socket, and its reading; a message that is malformed or too large reads as nothing.
// Every count and length in it is checked against the bytes that are really there before anything is
// reserved for it.
[[nodiscard]] QByteArray encodeRequest(const InstanceRequest& request);
[[nodiscard]] std::optional<InstanceRequest> decodeRequest(const QByteArray& message);

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // The socket of this user's session on this display: $XDG_RUNTIME_DIR/app.quillory.Quillory-<display>
    // (the display normalised, so every spelling of one display finds the same instance). Without a runtime
    // folder Qt makes a private one in the temporary folder; where not even that can be had (another user
    // holds its name), the temporary folder itself, where the peer checks keep other users out.
    [[nodiscard]] static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `request` to the instance that listens, waiting at most `timeoutMs` for it to take it. False
    // when none listens (or it did not answer).
    [[nodiscard]] bool sendToRunning(const InstanceRequest& request, int timeoutMs = 5000);
    // Sends a request and waits for its answer, which a ping gets only once start-up has finished.
    [[nodiscard]] static bool sendAndWait(const QString& socketPath, const InstanceRequest& request,
                                          int timeoutMs);

    // Starts listening; a socket left behind by an instance that no longer runs is replaced. False when the
    // socket can't be made.
    [[nodiscard]] bool listen();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] const QString& socketPath() const { return path_; }

    // The first instance's whole sequence: take the session's lock, hand the request over if another
    // instance runs (answer: handed over), else listen (answer: this is the instance).
    enum class Role { handedOver, primary, failed };
    [[nodiscard]] Role claim(const InstanceRequest& request);

signals:
    // A request arrived. `answer` tells the sender that it was handled (call it once, on this thread).
    void requestReceived(const quillory::shell::InstanceRequest& request,
                         const std::function<void()>& answer);

private:
    void accept();

    QString path_;
    QLocalServer* server_ = nullptr;
};

// Requests that arrive before the application can handle them wait here.
class LaunchRequests {
public:
    using Handler = std::function<void(const InstanceRequest&)>;

    // Handles the request now when ready, else keeps it (with its answer) for later.
    void deliver(const InstanceRequest& request, std::function<void()> answer = {});
    // From now on requests are handled; the waiting ones are handled first, in arrival order.
    void becomeReady(Handler handler);
    [[nodiscard]] std::size_t waitingCount() const { return waiting_.size(); }

private:
    Handler handler_;
    std::deque<std::pair<InstanceRequest, std::function<void()>>> waiting_;
};

} // namespace quillory::shell
