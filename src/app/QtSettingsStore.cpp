#include "app/QtSettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace tessary {

namespace {

QString keyText(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

QVariant toVariant(const Settings::Value& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return QVariant(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return QVariant(static_cast<qlonglong>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return QVariant(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return QVariant(QString::fromStdString(v));
            } else {
                QStringList list;
                for (const auto& s : v) list.push_back(QString::fromStdString(s));
                return QVariant(list);
            }
        },
        value);
}

// INI files keep no types: every value reads back as text. The typed readers
// of Settings convert from what they get, so text that spells a number or a
// Boolean comes back as that value.
std::optional<Settings::Value> fromVariant(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
            return Settings::Value(v.toBool());
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return Settings::Value(static_cast<std::int64_t>(v.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return Settings::Value(v.toDouble());
        case QMetaType::QStringList: {
            std::vector<std::string> out;
            for (const auto& s : v.toStringList()) out.push_back(s.toStdString());
            return Settings::Value(std::move(out));
        }
        case QMetaType::QString: {
            const QString text = v.toString();
            if (text == QLatin1String("true")) return Settings::Value(true);
            if (text == QLatin1String("false")) return Settings::Value(false);
            bool ok = false;
            const qlonglong i = text.toLongLong(&ok);
            if (ok) return Settings::Value(static_cast<std::int64_t>(i));
            const double d = text.toDouble(&ok);
            if (ok) return Settings::Value(d);
            return Settings::Value(text.toStdString());
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

QtSettingsStore::QtSettingsStore() : settings_(std::make_unique<QSettings>()) {}

QtSettingsStore::QtSettingsStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

QtSettingsStore::~QtSettingsStore() = default;

std::shared_ptr<QtSettingsStore> QtSettingsStore::isolated(const QString& folder) {
    const QString name = QStringLiteral("morvanta-isolated.") + QFileInfo(folder).fileName() + QStringLiteral(".ini");
    return std::make_shared<QtSettingsStore>(QDir(folder).filePath(name));
}

std::optional<Settings::Value> QtSettingsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const QVariant v = settings_->value(keyText(key));
    if (!v.isValid()) return std::nullopt;
    return fromVariant(v);
}

void QtSettingsStore::setValue(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    settings_->setValue(keyText(key), toVariant(value));
}

void QtSettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    settings_->remove(keyText(key));
}

void QtSettingsStore::sync() {
    std::lock_guard lock(mutex_);
    settings_->sync();
}

}  // namespace tessary
