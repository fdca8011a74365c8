#include "Config.h"

#include <QFileInfo>
#include <QUrl>

#include <cstdlib>

#ifndef VORLA_DEFAULT_BASE_URL
#define VORLA_DEFAULT_BASE_URL "https://api.vorla.app"
#endif

namespace Vorla {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool IsLoopback(const QString& host) {
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    if (host == "::1") return true;
    const QStringList parts = host.split('.');
    bool ok = parts.size() == 4 && parts[0] == "127";
    for (const QString& part : parts) {
        bool number = false;
        ok = ok && part.toUInt(&number) <= 255 && number;
    }
    return ok;
}

} // namespace

std::string ReadConfig(const std::vector<std::string>& args, TConfig& out) {
    out = TConfig{Env("VORLA_BASE_URL"), Env("VORLA_CA_FILE")};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const std::string& name, std::string& into) {
            if (a == name) {
                if (i + 1 >= args.size()) return false;
                into = args[++i];
                return true;
            }
            if (a.rfind(name + "=", 0) == 0) {
                into = a.substr(name.size() + 1);
                return true;
            }
            return false;
        };
        if (!value("--base-url", out.BaseUrl) && !value("--ca-file", out.CaFile))
            return "VorlaTodo does not know the option \"" + a +
                   "\". It takes --base-url URL and --ca-file PATH.";
    }
    if (out.BaseUrl.empty()) out.BaseUrl = VORLA_DEFAULT_BASE_URL;

    const QUrl url(QString::fromStdString(out.BaseUrl), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool origin = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
                        !url.hasQuery() && !url.hasFragment();
    if (!origin || (scheme != "https" && scheme != "http"))
        return "The service address \"" + out.BaseUrl + "\" is not an https address.";
    if (scheme == "http" && !IsLoopback(url.host()))
        return "The service address \"" + out.BaseUrl +
               "\" must use https. Plain http is only for a service on this computer.";
    if (!out.CaFile.empty() && !QFileInfo(QString::fromStdString(out.CaFile)).isReadable())
        return "The certificate authority file \"" + out.CaFile + "\" could not be read.";
    return "";
}

} // namespace Vorla
