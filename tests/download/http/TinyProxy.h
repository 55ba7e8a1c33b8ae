#pragma once

#include "../../TestFiles.h"
#include "../PeerProcess.h"

#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

/*!
    tinyproxy on a free loopback port, for tests: it takes requests from
    loopback only, wants the login "zu" / "s3cret", opens tunnels (CONNECT)
    only to the ports allowed, and calls servers from 127.0.0.2, so that a
    server can tell it from a direct client. It runs in the foreground as
    the test's user and dies with the test.
*/
class TinyProxy
{
public:
    //! Starts it, tunnelling to \a connectPorts only; false with errorString() otherwise.
    bool start(const QList<quint16> &connectPorts)
    {
        const QString tinyproxy = PeerProcess::installed(QStringLiteral("/usr/bin/tinyproxy"));
        if (!QFileInfo(tinyproxy).isExecutable()) {
            m_error = tinyproxy + QStringLiteral(" is missing (see scripts/fetch-peers.sh)");
            return false;
        }
        m_port = PeerProcess::freePort();
        QString config = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nLogLevel Notice\nMaxClients 16\n"
                                        "Allow 127.0.0.1\nBind 127.0.0.2\nBasicAuth zu s3cret\nDisableViaHeader Yes\n")
                             .arg(m_port);
        for (const quint16 port : connectPorts)
            config += QStringLiteral("ConnectPort %1\n").arg(port);
        const QString conf = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
        m_error = writeFile(conf, config.toUtf8())
                      ? m_process.start(tinyproxy, {QStringLiteral("-d"), QStringLiteral("-c"), conf}, m_port, false)
                      : QStringLiteral("cannot write ") + conf;
        return m_error.isEmpty();
    }

    //! "http://zu:s3cret@127.0.0.1:PORT", or without the login.
    QString address(bool login = true) const
    {
        return QStringLiteral("http://") + (login ? QStringLiteral("zu:s3cret@") : QString())
               + QStringLiteral("127.0.0.1:") + QString::number(m_port);
    }
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_dir;
    PeerProcess m_process;
    QString m_error;
    quint16 m_port = 0;
};
