#pragma once

#include "ControlBase.h"
#include "zudownload_export.h"

#include <QVariant>

#include <memory>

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

    QVariant Host() const;
    void setHost(const QVariant &host);
    QVariant Path() const;
    void setPath(const QVariant &path);
    QVariant User() const;
    void setUser(const QVariant &user);
    QVariant Password() const;
    void setPassword(const QVariant &password);
    qint32 Port() const;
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

    qint32 Start() const;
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
    qint32 TimeOut() const;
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
    class Private;
    const std::unique_ptr<Private> d;
};
