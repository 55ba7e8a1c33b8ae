// How both download controls cut an address: scheme, login, host and port, path.

#include "UrlParts.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestUrlParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
};

void TestUrlParts::split_data()
{
    QTest::addColumn<QString>("url");
    // "scheme|user|password|host|port|path", "none" without a path; "bad port" marks one.
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const QString &url, const QString &expected) {
        QTest::newRow(name) << url << expected;
    };
    row("plain", u"ftp://srv/pub/a.zip"_s, u"ftp|||srv||/pub/a.zip"_s);
    row("port, space in the path", u"ftp://srv:2121/pub/a b.zip"_s, u"ftp|||srv:2121|2121|/pub/a b.zip"_s);
    row("without scheme", u"srv/a.zip"_s, u"|||srv||/a.zip"_s);
    row("scheme kept as written", u"HTTPS://srv/"_s, u"HTTPS|||srv||/"_s);
    row("without path", u"ftp://srv"_s, u"none"_s);
    row("scheme only", u"ftp://"_s, u"none"_s);
    // A "://" after the first "/" or "?" belongs to the path or query.
    row("scheme-like text in the query", u"srv/next.bin?mirror=http://other/x.bin"_s,
        u"|||srv||/next.bin?mirror=http://other/x.bin"_s);
    row("scheme-like text after a query", u"srv?a=http://other/x"_s, u"none"_s);
    row("fragment dropped", u"http://srv/a.bin?x=1#part"_s, u"http|||srv||/a.bin?x=1"_s);
    row("user and password, decoded", u"ftp://j%20d:p%40ss%3Aw@srv:21/a%20b.bin"_s,
        u"ftp|j d|p@ss:w|srv:21|21|/a%20b.bin"_s);
    row("user without password", u"ftp://anna@srv/a"_s, u"ftp|anna||srv||/a"_s);
    row("empty password", u"ftp://anna:@srv/a"_s, u"ftp|anna||srv||/a"_s);
    row("last @ ends the login", u"http://u:p@w@srv/a"_s, u"http|u|p@w|srv||/a"_s);
    row("IPv6 with port", u"ftp://[::1]:2121/f"_s, u"ftp|||[::1]:2121|2121|/f"_s);
    row("IPv6 without port", u"http://[::1]/f"_s, u"http|||[::1]||/f"_s);
    row("empty port is the default", u"http://srv:/f"_s, u"http|||srv||/f"_s);
    row("port past 65535", u"http://srv:70000/f"_s, u"bad port 70000"_s);
    row("port with letters", u"http://srv:8o8o/f"_s, u"bad port 8o8o"_s);
    row("IPv6, port with letters", u"http://[::1]:x/f"_s, u"bad port x"_s);
    row("highest port", u"http://srv:65535/f"_s, u"http|||srv:65535|65535|/f"_s);
}

void TestUrlParts::split()
{
    QFETCH(QString, url);
    const auto parts = SplitUrl(url);
    QString got = u"none"_s;
    if (parts && parts->badPort)
        got = u"bad port "_s + parts->port;
    else if (parts)
        got = QStringList{parts->scheme, parts->user, parts->password, parts->host, parts->port, parts->path}.join(u'|');
    QTEST(got, "expected");
    if (parts)
        QCOMPARE(parts->hasUserInfo, url.contains(u'@'));
}

QTEST_GUILESS_MAIN(TestUrlParts)
#include "tst_urlparts.moc"
