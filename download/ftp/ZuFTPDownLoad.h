#pragma once

#include "ControlBase.h"
#include "zudownload_export.h"

#include <QElapsedTimer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class BinaryFile;
class FtpReplyReader;
class QTimer;
class Winsock;

/*!
    The FTP download control.

    DownTo() fetches a remote file into a local one, GetAttrs() probes a
    remote path for its size; both return at once and report through
    events. The control logs in on its control connection Wk, asks the
    file's size (SIZE), asks for passive mode and opens the data connection
    Ws to the control connection's peer, at the port the server names: PASV
    on IPv4 (EPSV when PASV is not answered with 227), EPSV on IPv6.

    An address may carry a login and a port, as in
    "ftp://user:password@host:2121/a%20b.bin": the login replaces User and
    Password for that session only, %XX escapes are decoded in all three,
    and Path holds the decoded path that is sent.

    Events, in order: OnError(Number, Description) for every failure,
    UrlOK(Lengths) with the file's size (the SIZE answer, or the one the
    150 reply names), GetedData() after each chunk written, Ended() once
    the whole download is in the file, and GetAttred(), which is declared
    but never raised. A probe reports the size through UrlOK, or
    OnError(1, "文件大小未知") when neither SIZE nor the listing gives one.

    Every session ends in exactly one outcome: Ended or OnError for a
    download, UrlOK or OnError for a probe. A reply that refuses the
    greeting, USER, PASS, EPSV, RETR or LIST, and any reply that does not
    answer the command it follows, ends the session with OnError carrying
    the reply's code and text (550 keeps "地址未找到"). So do a failed
    write to the file (with the file error), a dropped connection (10053),
    fewer bytes than the server announced (10053), a reply longer than 64
    KiB (10055), and TimeOut seconds without a reply on the control
    connection or a byte on the data connection (10060, "Connection timed
    out"). A refused restart starts the file over from its first byte.
    Both connections are closed then; the file stays open until ZUClose or
    the next DownTo, except after a time-out, which closes it too.

    The host may delete the control, or start the next DownTo or GetAttrs,
    inside any event; a call that is refused (an invalid address, a file
    that cannot be opened) changes nothing of the running session.

    Whenever the control is shown, User, Password and Port return to
    "anonymous", the built-in mail-style password and 21; TimeOut keeps its
    value. A control placed fresh (not loaded from saved properties) shows
    the about box at its first Show. It persists nothing and keeps a fixed
    size of 660 x 580 twips.
*/
class ZUDOWNLOAD_EXPORT ZuFTPDownLoad : public ControlBase
{
    Q_OBJECT
    Q_CLASSINFO("Members",
                "Host,Path,User,Password,Port,DownTo,State,HsDown,ZUClose,State1,State2,"
                "GetAttrs,Start,Writer,Email,HomePage,WriteLetter,VisitHomePage,About,TimeOut")
    Q_CLASSINFO("Events", "OnError,UrlOK,GetedData,Ended,GetAttred")
    Q_PROPERTY(QVariant Host READ Host WRITE setHost)
    Q_PROPERTY(QVariant Path READ Path WRITE setPath)
    Q_PROPERTY(QVariant User READ User WRITE setUser)
    Q_PROPERTY(QVariant Password READ Password WRITE setPassword)
    Q_PROPERTY(qint32 Port READ Port WRITE setPort)
    Q_PROPERTY(QVariant State READ State)
    Q_PROPERTY(qint64 HsDown READ HsDown)
    Q_PROPERTY(QVariant State1 READ State1)
    Q_PROPERTY(QVariant State2 READ State2)
    Q_PROPERTY(qint32 Start READ Start WRITE setStart)
    Q_PROPERTY(QVariant Writer READ Writer WRITE setWriter)
    Q_PROPERTY(QVariant Email READ Email WRITE setEmail)
    Q_PROPERTY(QVariant HomePage READ HomePage WRITE setHomePage)
    Q_PROPERTY(qint32 TimeOut READ TimeOut WRITE setTimeOut)

public:
    static constexpr int WidthTwips = 660;
    static constexpr int HeightTwips = 580;

    explicit ZuFTPDownLoad(QWidget *parent = nullptr);
    ~ZuFTPDownLoad() override;

    QVariant Host() const { return m_host; }
    void setHost(const QVariant &host);
    QVariant Path() const { return m_path; }
    void setPath(const QVariant &path);
    QVariant User() const { return m_user; }
    void setUser(const QVariant &user);
    QVariant Password() const { return m_password; }
    void setPassword(const QVariant &password);
    qint32 Port() const { return m_port; }
    void setPort(qint32 port);

    //! Downloads \a Url into \a Filename. With \a Ext the file is written from
    //! position \a Begin (1-based) and the server asked to restart at Begin - 1.
    //! Sizes and positions are 64-bit, so files past 4 GiB resume too.
    Q_INVOKABLE QVariant DownTo(const QVariant &Url, const QString &Filename, qint64 Begin, bool Ext);

    //! The data connection's socket state.
    QVariant State() const;
    //! Bytes before the download file's write position; fails without an open file.
    qint64 HsDown();
    //! Closes both connections and the download file.
    Q_INVOKABLE QVariant ZUClose();
    //! The control connection's socket state.
    QVariant State1() const;
    //! The data connection's socket state, as State.
    QVariant State2() const;

    //! Lists \a Url to learn its size.
    Q_INVOKABLE QVariant GetAttrs(const QVariant &Url);

    qint32 Start() const { return m_start; }
    void setStart(qint32 start);

    QVariant Writer() const;
    void setWriter(const QVariant &) {}
    QVariant Email() const;
    void setEmail(const QVariant &) {}
    QVariant HomePage() const;
    void setHomePage(const QVariant &) {}
    Q_INVOKABLE QVariant WriteLetter();
    Q_INVOKABLE QVariant VisitHomePage();
    Q_INVOKABLE QVariant About();

    //! Seconds a session waits for a reply or a byte of data before it ends
    //! with OnError(10060); 0 waits for ever. A negative value is refused (380).
    qint32 TimeOut() const { return m_timeOut; }
    void setTimeOut(qint32 seconds);

    //! The caption of the about box's title for this control.
    static QString componentTitle();
    //! The password put in place whenever the control is shown.
    static QString defaultPassword();

Q_SIGNALS:
    void OnError(qint16 Number, const QString &Description);
    void UrlOK(qint64 Lengths);
    void GetedData();
    void Ended();
    void GetAttred();

protected:
    void readProperties(PropertyBag &bag) override;
    void controlShown() override;
    void controlResized() override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The command whose reply the control waits for.
    enum class Step {
        Greeting, User, Password, RestartProbe, Type, Size, Passive, ExtendedPassive, Restart, Retrieve, List
    };
    // How a reply answers the command it follows.
    enum class Verdict { Done, Refused, Preliminary, Wrong };
    // Dialogue: replies are read and the session can fail; Finishing: after
    // the 226, the data connection is drained; Idle: the outcome is out.
    enum class Phase { Idle, Dialogue, Finishing };

    void StartSession();
    bool WaitReply();
    void PickDataPort();
    //! Raises Ended once the data connection is done. The bool results say
    //! whether the control is still there (the host may delete it in an event).
    bool FinishTransfer();

    void Wk_Connect();
    void Wk_DataArrival(qint32 bytesTotal);
    void Wk_Error(qint16 Number, const QString &Description);
    void Wk_Close();
    void Ws_Connect();
    void Ws_DataArrival(qint32 bytesTotal);
    void Ws_Error(qint16 Number, const QString &Description);

    // What an address names for a session.
    struct Target {
        QString host;
        QString path;
        std::optional<QString> user;
        std::optional<QString> password;
    };
    //! The target \a url names; raises OnError and gives nothing for a bad one.
    std::optional<Target> target(const QVariant &url);
    void take(const Target &target);
    void checkPort() const;
    bool dispatchReply(const QString &reply);
    Verdict verdict(int code) const;
    bool failOnReply(int code, const QString &reply);
    //! Connects Ws to the control connection's peer at \a port.
    void openDataConnection(qint32 port);
    bool transferBegins(int code, const QString &reply);
    bool endProbe(std::optional<qint64> size);
    bool writeChunk(const QByteArray &bytes);
    bool cutShort() const;
    void restartFile();
    void sendCommand(Step step, const QString &command);
    bool reportServerClosed();
    //! Ends the session with OnError and closes both connections (and, with
    //! \a closeFile, the download file), unless the host started the next
    //! session inside the event.
    bool failSession(qint16 number, const QString &description, bool closeFile = false);
    //! Stops whatever of the session still runs or waits; returns the new session number.
    quint32 endSession();
    void noteActivity() { m_sinceActivity.restart(); }
    void checkTimeOut();
    bool waitUntil(const std::function<bool()> &done);
    void wakeWaits() const;
    template<typename T>
    void put(T &member, const T &value, const char *name)
    {
        member = value;
        emit propertyChanged(QString::fromLatin1(name));
    }

    Winsock *Wk = nullptr;
    Winsock *Ws = nullptr;

    QVariant m_host;
    QVariant m_path;
    QVariant m_user;
    QVariant m_password;
    qint32 m_port = 0;
    qint32 m_start = 0;
    qint32 m_timeOut = 60;
    bool m_downMode = false;
    bool m_replyArrived = false;
    qint64 m_remoteSize = 0;
    qint64 m_restOffset = 0;
    std::unique_ptr<BinaryFile> m_transferFile;
    bool m_aboutShown = false;

    const std::unique_ptr<FtpReplyReader> m_replies;
    // The login an address names, for its session only.
    std::optional<QString> m_loginUser;
    std::optional<QString> m_loginPassword;
    Step m_step = Step::Greeting;
    // A command has been sent whose final reply has not come yet.
    bool m_awaiting = false;
    int m_lastCode = 0;
    // Counts sessions; a session that was replaced or ended touches nothing more.
    quint32 m_session = 0;
    // The download session that opened the transfer file.
    quint32 m_fileSession = 0;
    Phase m_phase = Phase::Idle;
    bool m_closeReported = false;
    // A probe reports the size from the listing unless a 150 reply named it.
    bool m_listingSizeWanted = false;
    // What the server said of the file (SIZE), and what the transfer must bring.
    std::optional<qint64> m_fileSize;
    qint64 m_expected = -1;
    qint64 m_received = 0;
    // The restart position the server accepted last in this session.
    qint64 m_serverOffset = 0;
    bool m_transferStarted = false;
    // A refused restart writes the file from its start; what lies beyond goes at the end.
    bool m_restarted = false;
    int m_waits = 0;
    QTimer *m_watchdog = nullptr;
    QElapsedTimer m_sinceActivity;
};
