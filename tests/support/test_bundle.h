#pragma once
// A bundle laid out under a temporary home, made the process's main bundle for one test. Its
// runtime interpreter and probe are small scripts that the test chooses.

#include "platform/bundle.h"
#include "status/probe.h"
#include "support/scoped_override.h"
#include "support/temp_home.h"
#include "support/wait.h"

#include <QFile>

inline void writeExecutable(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class TestBundle {
  public:
    // location: relative to the temporary home, e.g. "Applications" (installed) or "Downloads".
    explicit TestBundle(const QString& location = QStringLiteral("Applications")) {
        path = home.path() + u'/' + location + QStringLiteral("/Kestrova Remote MCP.app");
        platform::Bundle& bundle = bundle_;
        bundle.bundlePath = path;
        bundle.resourcesPath = path + QStringLiteral("/Contents/Resources");
        bundle.executablePath = path + QStringLiteral("/Contents/MacOS/kestrova-connect");
        bundle.identifier = QStringLiteral("com.kestrova.remote-mcp");
        QDir().mkpath(clientDirectory());
        // The built bundle's catalogs serve every test bundle.
        QFile::link(QStringLiteral(KC_BUNDLE_DIR "/Contents/Resources/Localizations"),
                    bundle.resourcesPath + QStringLiteral("/Localizations"));
        QFile script(clientDirectory() + QStringLiteral("/app_runtime.py"));
        script.open(QIODevice::WriteOnly);
        // Probes answer "both granted" unless a test installs another probe.
        setProbe("#!/bin/sh\necho '{\"screen_recording\":true,\"accessibility\":1}'\n");
    }

    QString clientDirectory() const { return path + QStringLiteral("/Contents/Resources/Client"); }
    QString interpreterPath() const {
        return path + QStringLiteral("/Contents/Resources/Runtime/x86_64/bin/python3.11");
    }
    // The runtime interpreter: a shell script that receives the same arguments.
    void setInterpreter(const QByteArray& script) const {
        writeExecutable(interpreterPath(), script);
    }
    void setProbe(const QByteArray& script) const {
        const QString probe = home.path() + QStringLiteral("/probe.sh");
        writeExecutable(probe, script);
        setProbeExecutable(probe);
    }
    void setProbeExecutable(const QString& executable) const { probe_.executable = executable; }
    void pair() const {
        home.write(QStringLiteral(".kestrova-remote/device.json"), R"({"device_id":"D-1"})");
    }

    TemporaryHome home;
    QString path;

  private:
    // The process runs in this bundle, and its probe is the test's, while the object lives.
    platform::Bundle bundle_;
    mutable ProbeLocation probe_;
    platform::ScopedOverride<platform::Bundle> bundleOverride_{bundle_};
    platform::ScopedOverride<ProbeLocation> probeOverride_{probe_};
};
