// The FTP control against a scripted loopback server: the replies real
// servers do not send, and the control's face towards its host.

#include "../PeerProcess.h"
#include "FtpReplyReader.h"
#include "FtpSession.h"
#include "ModalRunner.h"
#include "PropertyBag.h"
#include "ScriptedFtpServer.h"

#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

constexpr int Timeout = 10000;

// Scripts the first session of \a server in steps apart by '|'. "VERB reply" answers VERB with
// the reply's lines, where "<data>" sends the content and closes the data connection, "<pause>"
// waits 150 ms and "<hang-up>" closes the control connection. "227 ..." answers PASV, its P1,P2
// replaced by the data port and C1,C2 by a closed port. A step without a reply (such as "probe" or
// "silent", which dialogueSendsCommandsAndEndsInOneOutcome() reads) is left out. Later sessions go
// as usual.
static void script(ScriptedFtpServer &server, const QByteArray &steps)
{
    const quint16 closed = PeerProcess::freePort();
    for (QByteArray step : steps.split('|')) {
        if (!step.contains(' '))
            continue;
        step.replace("P1", QByteArray::number(server.dataPort() / 256))
            .replace("P2", QByteArray::number(server.dataPort() % 256))
            .replace("C1", QByteArray::number(closed / 256))
            .replace("C2", QByteArray::number(closed % 256));
        const QByteArray verb = step.startsWith("227") ? "PASV" : step.left(4);
        const QByteArrayList parts = (step.startsWith("227") ? step : step.mid(5)).replace('>', '<').split('<');
        server.onCommand(verb, [&server, verb, parts](const QByteArray &argument) {
            if (server.controlConnections() > 1)
                return server.answerAsUsual(verb, argument);
            int delay = 0;
            for (const QByteArray &part : parts) {
                const auto act = [&server, part] {
                    if (part == "data") {
                        server.sendData(server.content());
                        server.closeData();
                    } else if (part == "hang-up") {
                        server.closeControl();
                    } else if (!part.isEmpty()) {
                        server.send(part + "\r\n");
                    }
                };
                if (part == "pause")
                    delay += 150;
                else if (delay > 0)
                    QTimer::singleShot(delay, &server, act);
                else
                    act();
            }
        });
    }
}

class TestFtpControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void timeOutRefusesNegativeAndShowResetsOnlyTheLogin();

    void dialogueSendsCommandsAndEndsInOneOutcome_data();
    void dialogueSendsCommandsAndEndsInOneOutcome();
    void hostCallsBack_data();
    void hostCallsBack();

private:
    QTemporaryDir m_dir;
    int m_aboutBoxes = 0;
};

void TestFtpControl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ModalRunner::setHandler([this](QDialog *) {
        ++m_aboutBoxes;
        return int(QDialog::Accepted);
    });
}

void TestFtpControl::cleanupTestCase()
{
    ModalRunner::setHandler({});
}

void TestFtpControl::timeOutRefusesNegativeAndShowResetsOnlyTheLogin()
{
    ZuFTPDownLoad control;
    QCOMPARE(control.TimeOut(), 60);
    QSignalSpy changed(&control, &ZuFTPDownLoad::propertyChanged);
    control.setTimeOut(-1);
    QCOMPARE(control.takeError()->number(), 380);
    QCOMPARE(control.TimeOut(), 60);
    QCOMPARE(changed.count(), 0);
    control.setTimeOut(0);
    QVERIFY(!control.takeError());

    // Every Show puts the login defaults back, not TimeOut; only the first shows the about box.
    for (int round = 0; round < 2; ++round) {
        control.show();
        QCOMPARE(control.Port(), 21);
        QCOMPARE(control.TimeOut(), 0);
        control.setPort(2121);
        control.hide();
    }
    QCOMPARE(m_aboutBoxes, 1);
    control.hostResize(3000, 2000);
    QCOMPARE(control.sizeTwips(), QSize(660, 580));

    // A control loaded from saved properties shows no about box; neither control saves anything.
    ZuFTPDownLoad loaded;
    PropertyBag bag, saved;
    loaded.hostReadProperties(bag);
    loaded.show();
    QCOMPARE(m_aboutBoxes, 1);
    loaded.hostWriteProperties(saved);
    control.hostWriteProperties(saved);
    QVERIFY(saved.writes().isEmpty());
}

void TestFtpControl::dialogueSendsCommandsAndEndsInOneOutcome_data()
{
    // see script(), an address (SERVER for the server's host and port, CLOSED for a closed
    // port) or a word for a case handled below
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("commands"); // all the server got
    // "Ended" and the file, "UrlOK" and the size, or the one OnError (then " => " and the file, where it matters)
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<qint64>("size"); // what UrlOK told during a download, -1 for nothing
    QTest::addColumn<qint64>("begin");
    QTest::addColumn<bool>("ext");
    QTest::addColumn<QByteArrayList>("greeting"); // in pieces, 150 ms apart
    const auto row = [](const char *name, const char *script, const QByteArray &commands, const char *outcome,
                        qint64 size = 10, qint64 begin = 1, bool ext = false,
                        const QByteArrayList &greeting = {"220 Ready.\r\n"}) {
        QTest::newRow(name) << QByteArray(script) << commands << QString::fromUtf8(outcome) << size << begin << ext
                            << greeting;
    };
    const QByteArray toSize = "login|REST 100|TYPE I|SIZE /f.bin", toPasv = toSize + "|PASV",
                     all = toPasv + "|REST 0|RETR /f.bin";
    // The file held "abcdefghijABCDEFGHIJ", the server's file is "0123456789".
    const char *fresh = "Ended 0123456789ABCDEFGHIJ";
    row("greeting, multi-line in two arrivals", "", all, fresh, 10, 1, false,
        {"220-Welcome to the scripted server.\r\n", "220 Ready.\r\n"});
    row("greeting after 120", "", all, fresh, 10, 1, false, {"120 Ready in a moment.\r\n", "220 Ready.\r\n"});
    row("data, then 150 and 226 together",
        "RETR <data><pause>150 Opening BINARY mode data connection (10 bytes).\r\n226 Transfer complete.", all, fresh);
    row("150 and 226 together, then data",
        "RETR 150 Opening BINARY mode data connection (10 bytes).\r\n226 Transfer complete.<pause><data>", all, fresh);
    row("multi-line replies",
        "USER 331-Anonymous login ok,\r\n331-send your complete e-mail address<pause>331 as password.|"
        "RETR 150-Here it comes\r\n 226 is not the end\r\n150 Opening (10 bytes).<data><pause>226-Done\r\n226 Goodbye.",
        all, fresh);
    row("125 instead of 150", "RETR 125 Data connection already open.<data><pause>226 Done.", all, fresh);
    row("250 ends the transfer", "RETR 150 Opening (10 bytes).<data><pause>250 Done.", all, fresh);
    row("USER logs in without PASS", "USER 230 Logged in.",
        "USER anonymous|REST 100|TYPE I|SIZE /f.bin|PASV|REST 0|RETR /f.bin", fresh);
    // The size comes from SIZE, else from the 150; without either the download still ends once.
    row("size from the 150", "SIZE 502 Not here.|RETR 150 Opening (10 bytes).<data><pause>226 Done.", all, fresh);
    row("size nowhere", "SIZE 550 Could not get file size.|RETR 150 Opening.<data><pause>226 Done.", all, fresh, -1);
    // The data connection goes to the control connection's peer, whatever the reply names.
    row("PASV naming another address", "227 Passive Mode (127,0,0,2,P1,P2).", all, fresh);
    // PASV speaks of IPv4 only: on IPv6 the control asks EPSV at once.
    row("IPv6", "IPv6", toSize + "|EPSV|REST 0|RETR /f.bin", fresh);
    row("begin 0", "", toPasv + "|REST -1|RETR /f.bin", fresh, 10, 0);
    row("begin -99", "", toPasv + "|RETR /f.bin", fresh, 10, -99);
    // The whole file comes then: it replaces the part that was there.
    row("append after 10, REST refused", "REST 502 Command not implemented.", toPasv + "|REST 10|RETR /f.bin",
        "Ended 0123456789", 10, 11, true);
    row("PASV refused, EPSV taken", "PASV 500 PASV not understood.", toPasv + "|EPSV|REST 10|RETR /f.bin",
        "Ended abcdefghij0123456789", 10, 11, true);
    row("login and escapes in the address", "ftp://us%20er:p%40ss%3A@SERVER/a%20b%25.bin#part",
        "USER us er|PASS p@ss:|REST 100|TYPE I|SIZE /a b%.bin|PASV|REST 0|RETR /a b%.bin", fresh);
    row("user without password in the address", "ftp://bob@SERVER/f.bin",
        "USER bob|PASS " + ZuFTPDownLoad::defaultPassword().toLatin1()
            + "|REST 100|TYPE I|SIZE /f.bin|PASV|REST 0|RETR /f.bin",
        fresh);

    // A probe asks SIZE, and lists only where SIZE says nothing.
    const QByteArray probe = "login|REST 100|TYPE A|SIZE /f.bin";
    row("probe by SIZE", "probe", probe, "UrlOK 10");
    row("probe by listing", "probe|SIZE 550 SIZE not allowed in ASCII mode.", probe + "|PASV|REST 0|LIST /f.bin",
        "UrlOK 10");
    row("probe, LIST refused", "probe|SIZE 502 Not here.|LIST 450 No files found.", probe + "|PASV|REST 0|LIST /f.bin",
        "450 No files found.");

    row("address without a path", "ftp://srv", "", "1 无效的地址");
    row("address with a bad port", "ftp://127.0.0.1:99999/f.bin", "", "1 无效的端口：99999");
    row("line break escaped in the path", "ftp://SERVER/f.bin%0D%0ADELE%20f.bin", "", "1 无效的地址");
    row("begin 0 with ext", "", "", "52", 10, 0, true);
    row("lowest begin", "", "", "6", 10, std::numeric_limits<qint64>::min());
    row("port out of range", "port", "", "380");
    row("line break in User", "user", "", "5");
    row("refused at once", "ftp://127.0.0.1:CLOSED/f.bin", "", "10061");
    row("closed, greeting unfinished", "", "", "10053", 10, 1, false, {"220-Welcome\r\n", ""});
    row("closed after USER", "USER <hang-up>", "USER anonymous", "10053");
    row("closed after RETR, data sent, no 226", "RETR <data><hang-up>", all, "10053");
    // Fewer bytes than the server named are no download.
    row("cut short, as the 150 names", "SIZE 502 Not here.|RETR 150 Opening (20 bytes).<data><pause>226 Done.", all,
        "10053");
    row("cut short, as SIZE names", "SIZE 213 20|RETR 150 Opening.<data><pause>226 Done.", all, "10053");
    row("cut short after a restart", "SIZE 213 30", toPasv + "|REST 10|RETR /f.bin", "10053", 10, 11, true);
    // What was on disk stays where the new download did not reach.
    row("cut short, REST refused", "SIZE 213 20|REST 502 Command not implemented.", toPasv + "|REST 10|RETR /f.bin",
        "10053 => 0123456789ABCDEFGHIJ", 10, 11, true);
    row("PASV, port out of range", "227 Passive Mode (127,0,0,1,256,1).", toPasv, "380");
    row("PASV, port closed", "227 Passive Mode (127,0,0,1,C1,C2)", toPasv, "10061");
    // No reply and no data for TimeOut seconds end the session, whatever it waits for.
    const char *timedOut = "10060 Connection timed out";
    row("silent, no greeting", "silent", "", timedOut, 10, 1, false, {});
    row("silent, no answer to PASS", "silent|PASS <pause>", "login", timedOut);
    row("silent, no byte on the data connection", "silent|RETR 150 Opening (10 bytes).", all, timedOut);
    row("silent, no 226 after the data", "silent|RETR 150 Opening (10 bytes).<data>", all, timedOut);
    row("silent, TimeOut set while waiting", "silent-later|PASS <pause>", "login", timedOut);
    // Replies that refuse what the session needs end it with their own number and text.
    row("greeting refuses", "", "", "421 Too many users.", 10, 1, false, {"421 Too many users.\r\n"});
    row("PASV and EPSV refused", "PASV 502 Not here.|EPSV 425 Cannot open passive connection.", toPasv + "|EPSV",
        "425 Cannot open passive connection.");
    row("RETR refused", "RETR 450 File unavailable.", all, "450 File unavailable.");
    row("transfer aborted", "RETR 150 Opening BINARY mode data connection (10 bytes).<data>426 Transfer aborted.", all,
        "426 Transfer aborted.");
    row("USER needs an account", "USER 332 Need account for login.", "USER anonymous", "332 Need account for login.");
    // A code is three digits, whatever follows the blank.
    row("multi-line 550, a number in its text", "RETR 550-No such file\r\n550 113: really.", all, "550 地址未找到");
    row("reply without a code", "USER hello there", "USER anonymous", "5");
    // A reply that does not answer the command it follows ends the session.
    row("226 answering TYPE", "TYPE 226 Transfer complete.", "login|REST 100|TYPE I", "226 Transfer complete.");
    row("226 answering SIZE", "SIZE 226 Done.", toSize, "226 Done.");
    row("421 answering REST", "REST 421 Timeout.", "login|REST 100", "421 Timeout.");
    row("PASV and EPSV answered oddly", "PASV 314 Odd.|EPSV 314 Odd again.", toPasv + "|EPSV", "314 Odd again.");
    row("two replies to one command", "TYPE 200 Switching mode.\r\n200 Once more.", "login|REST 100|TYPE I",
        "200 Once more.");
    row("unasked reply during the transfer", "RETR 150 Opening (10 bytes).\r\n200 Unasked.", all, "200 Unasked.");
    // A multi-line reply that never ends, longer than any reply is let grow.
    const QByteArray endless = readFile(QFINDTESTDATA("regressions/endless-greeting.txt"));
    QVERIFY(endless.size() > FtpReplyReader::MaxReplyBytes);
    row("reply without end", "", "", "10055", 10, 1, false, {endless});
    // The host closes from a handler that runs while the control waits for a reply.
    row("host closes while waiting", "ZUClose", "USER anonymous", "");
}

void TestFtpControl::dialogueSendsCommandsAndEndsInOneOutcome()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, commands);
    QFETCH(QString, outcome);
    QFETCH(qint64, size);
    QFETCH(qint64, begin);
    QFETCH(bool, ext);
    QFETCH(QByteArrayList, greeting);
    ScriptedFtpServer server(script == "IPv6" ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
    server.setContent("0123456789");
    server.setGreeting(greeting);
    FtpSession s;
    QString url = server.url();
    const QString file = m_dir.filePath(QStringLiteral("dialogue.bin"));
    const QByteArray before = "abcdefghijABCDEFGHIJ";
    QVERIFY(writeFile(file, before));
    // A refused address leaves no file behind.
    const bool badAddress = outcome.startsWith(u"1 ");
    if (badAddress)
        QVERIFY(QFile::remove(file));
    if (script.startsWith("silent-later")) {
        // No limit at first; one set during the wait counts from the last reply. The wait runs a
        // loop of its own, so were the limit not applied, the server's hang-up at the test's own
        // limit would end it, with 10053.
        s.control->setTimeOut(0);
        server.onCommand("USER", [&](const QByteArray &) {
            server.send("331 Password.\r\n");
            s.control->setTimeOut(1);
            QTimer::singleShot(Timeout, &server, [&server] { server.closeControl(); });
        });
    } else if (script.startsWith("silent")) {
        s.control->setTimeOut(1);
    }
    if (script.startsWith("ftp://")) {
        url = QString::fromLatin1(script)
                  .replace(u"SERVER"_s, QUrl(url).authority())
                  .replace(u"CLOSED"_s, QString::number(PeerProcess::freePort()));
    } else if (script == "port") {
        s.control->setPort(65536);
        url = QStringLiteral("ftp://127.0.0.1/f.bin");
    } else if (script == "user") {
        s.control->setUser(QStringLiteral("anonymous\r\nDELE /f.bin"));
    } else if (script == "ZUClose") {
        server.onCommand("USER", [&](const QByteArray &) {
            QTimer::singleShot(50, s.control.get(), [&] { s.control->ZUClose(); });
        });
    } else if (script.contains(' ')) {
        ::script(server, script);
    }
    if (script.startsWith("probe"))
        s.control->GetAttrs(url);
    else
        s.control->DownTo(url, file, begin, ext);
    const QByteArrayList sent = commands.isEmpty() ? QByteArrayList()
        : commands.replace("login", "USER anonymous|PASS " + ZuFTPDownLoad::defaultPassword().toLatin1()).split('|');
    // The session is over once the control has hung up; nothing may follow.
    const auto outcomes = [&] {
        return s.ended.count() + s.errors.size() + (outcome.startsWith(u"UrlOK") ? s.sizes.count() : 0);
    };
    QTRY_VERIFY_WITH_TIMEOUT((outcome.isEmpty() || outcomes() > 0) && server.commands().size() >= sent.size()
                                 && server.controlClosed() && server.dataClosed(),
                             Timeout);
    QCoreApplication::processEvents();
    QCOMPARE(server.commands(), sent);
    QCOMPARE(s.control->State1().toInt(), 0);
    QCOMPARE(s.control->State().toInt(), 0);
    // The host's own login stays as it was.
    QCOMPARE(s.control->User().toString(), script == "user" ? u"anonymous\r\nDELE /f.bin"_s : u"anonymous"_s);
    if (outcome.startsWith(u"UrlOK ")) {
        QCOMPARE(s.errors, QStringList());
        QCOMPARE(s.ended.count(), 0);
        QCOMPARE(s.sizes.count(), 1);
        QCOMPARE(s.sizes.at(0).at(0).toLongLong(), outcome.mid(6).toLongLong());
        return;
    }
    if (!outcome.startsWith(u"Ended ")) {
        const QString left = outcome.section(u" => "_s, 1);
        outcome = outcome.section(u" => "_s, 0, 0);
        if (outcome.startsWith(u"10060")) {
            // A session that times out closes the file too.
            s.control->HsDown();
            QVERIFY(s.control->takeError());
        }
        if (!left.isEmpty())
            QCOMPARE(readFile(file), left.toLatin1());
        QCOMPARE(s.ended.count(), 0);
        QCOMPARE(s.errors.size(), outcome.isEmpty() ? 0 : 1);
        if (!outcome.isEmpty())
            QCOMPARE(outcome.contains(u' ') ? s.errors.at(0) : s.errors.at(0).section(u' ', 0, 0), outcome);
        if (badAddress)
            QVERIFY(!QFile::exists(file));
        else if (server.dataConnections() == 0)
            QCOMPARE(readFile(file), before);
        if (script.startsWith("227"))
            QCOMPARE(server.dataConnections(), 0);
        return;
    }
    const QByteArray expected = outcome.mid(6).toLatin1();
    QCOMPARE(s.ended.count(), 1);
    QCOMPARE(s.errors, QStringList());
    // Nothing is sent before the greeting is complete.
    QCOMPARE(server.commandsBeforeGreeted(), 0);
    // The port in the address serves the connection; the Port property keeps its value.
    QCOMPARE(s.control->Port(), 21);
    QCOMPARE(s.sizes.count(), size < 0 ? 0 : 1);
    if (size >= 0)
        QCOMPARE(s.sizes.at(0).at(0).toLongLong(), size);
    // HsDown counts the bytes up to the last one written.
    QCOMPARE(s.countAtEnd, expected.indexOf(server.content()) + server.content().size());
    QCOMPARE(readFile(file), expected);
    // Path holds what was sent.
    QCOMPARE(s.control->Path().toString(), QString::fromLatin1(sent.last().mid(5)));
    // The transfer is over: the file is closed.
    s.control->HsDown();
    QVERIFY(s.control->takeError());
}

void TestFtpControl::hostCallsBack_data()
{
    QTest::addColumn<QByteArray>("script"); // how the first session goes, see script(), or the address
    QTest::addColumn<QByteArray>("event"); // the host acts in the first one of these
    QTest::addColumn<QByteArray>("action"); // delete, GetAttrs [URL] or DownTo [begin 0 | folder]
    QTest::addColumn<int>("sessions"); // control connections in all
    QTest::addColumn<int>("ended");
    QTest::addColumn<int>("errors");
    QTest::addColumn<QString>("complete"); // the file that holds the content at the end

    const auto row = [](const char *name, const char *script, const char *event, const char *action, int sessions,
                        int ended, int errors, const char *complete = "") {
        QTest::newRow(name) << QByteArray(script) << QByteArray(event) << QByteArray(action) << sessions << ended
                            << errors << QString::fromLatin1(complete);
    };
    const char *hangUp = "RETR <hang-up>";
    row("deleted in UrlOK", "", "UrlOK", "delete", 1, 0, 0);
    row("deleted in GetedData", "", "GetedData", "delete", 1, 0, 0);
    row("deleted in Ended", "", "Ended", "delete", 1, 1, 0);
    row("deleted in OnError, invalid address", "ftp://srv", "OnError", "delete", 0, 0, 1);
    row("deleted in OnError, 550", "RETR 550 Failed to open file.", "OnError", "delete", 1, 0, 1);
    row("deleted in OnError, data port closed", "227 (127,0,0,1,C1,C2)", "OnError", "delete", 1, 0, 1);
    row("deleted in OnError, target full", "full", "OnError", "delete", 1, 0, 1);
    row("deleted in OnError, server hung up", hangUp, "OnError", "delete", 1, 0, 1);
    row("next download in Ended", "", "Ended", "DownTo", 2, 2, 0, "second");
    row("probe in Ended", "", "Ended", "GetAttrs", 2, 1, 0, "first");
    row("next download in UrlOK", "", "UrlOK", "DownTo", 2, 1, 0, "second");
    row("next download in OnError, refused login", "PASS 530 Login incorrect.", "OnError", "DownTo", 2, 1, 1, "second");
    row("next download in OnError, server hung up", hangUp, "OnError", "DownTo", 2, 1, 1, "second");
    // Refused calls change nothing in the running download.
    row("refused GetAttrs in GetedData, invalid address", "", "GetedData", "GetAttrs ftp://srv", 1, 1, 1, "first");
    row("refused DownTo in GetedData, begin 0", "", "GetedData", "DownTo begin 0", 1, 1, 1, "first");
    row("refused DownTo in GetedData, folder as file", "", "GetedData", "DownTo folder", 1, 1, 1, "first");
}

void TestFtpControl::hostCallsBack()
{
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, event);
    QFETCH(QByteArray, action);
    QFETCH(int, sessions);
    QFETCH(int, ended);
    QFETCH(int, errors);
    QFETCH(QString, complete);
    ScriptedFtpServer server;
    server.setContent(pattern(3 * 1024 * 1024 + 5));
    QString url = server.url();
    QString first = m_dir.filePath(QStringLiteral("first.bin"));
    const QString second = m_dir.filePath(QStringLiteral("second.bin"));
    QFile::remove(first);
    QFile::remove(second);
    if (script.startsWith("ftp://"))
        url = QString::fromLatin1(script);
    else if (script == "full")
        first = QStringLiteral("/dev/full");
    else if (!script.isEmpty())
        ::script(server, script);

    FtpSession s;
    bool acted = false;
    const auto act = [&](const char *name) {
        if (event != name || std::exchange(acted, true))
            return;
        const bool begin0 = action.endsWith("begin 0");
        if (action == "delete")
            s.control.reset();
        else if (action.startsWith("GetAttrs"))
            s.control->GetAttrs(action.contains(' ') ? QString::fromLatin1(action.mid(9)) : server.url());
        else
            s.control->DownTo(server.url(), action.endsWith("folder") ? m_dir.path() : second, begin0 ? 0 : 1, begin0);
    };
    ZuFTPDownLoad *control = s.control.get();
    QObject::connect(control, &ZuFTPDownLoad::OnError, control, [&] { act("OnError"); });
    QObject::connect(control, &ZuFTPDownLoad::UrlOK, control, [&] { act("UrlOK"); });
    QObject::connect(control, &ZuFTPDownLoad::GetedData, control, [&] { act("GetedData"); });
    QObject::connect(control, &ZuFTPDownLoad::Ended, control, [&] { act("Ended"); });
    control->DownTo(url, first, 1, false);

    QTRY_VERIFY_WITH_TIMEOUT(acted && server.controlConnections() == sessions && server.controlClosed(), Timeout);
    QCoreApplication::processEvents();
    QVERIFY(action == "delete" ? !s.control : bool(s.control));
    QCOMPARE(s.ended.count(), ended);
    QCOMPARE(s.errors.size(), errors);
    if (!complete.isEmpty())
        QCOMPARE(readFile(complete == u"first" ? first : second), server.content());
    if (action == "GetAttrs")
        QCOMPARE(s.sizes.count(), 2);
}

QTEST_MAIN(TestFtpControl)
#include "tst_ftpcontrol.moc"
