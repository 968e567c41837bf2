// SPDX-License-Identifier: MIT
// The download queue's store.
#include "platform/net/queue/queuestore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace linkgrab {

namespace {

constexpr int kSchemaVersion = 1;

QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("linkgrab-queue-%1").arg(counter.fetch_add(1));
}

qint64 toMs(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

QDateTime fromMs(qint64 ms)
{
    return ms == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

QueueStore::QueueStore()
    : m_connection(nextConnectionName())
{
}

QueueStore::~QueueStore()
{
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool QueueStore::open(const QString &path)
{
    m_open = false;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        m_error = QStringLiteral("SQLite のドライバがありません (libqt6sql6-sqlite)");
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    const char *statements[] = {
        "PRAGMA journal_mode=WAL",
        // With WAL, NORMAL loses at most the last batches on a power cut, never the file.
        "PRAGMA synchronous=NORMAL",
        "CREATE TABLE IF NOT EXISTS rows (id INTEGER PRIMARY KEY, url BLOB NOT NULL, referer BLOB, encoding INTEGER,"
        " base TEXT, folder TEXT, link_name TEXT, file_name TEXT, state INTEGER, size INTEGER, received INTEGER,"
        " http_status INTEGER, reason TEXT, html_flag INTEGER, attempts INTEGER, next_attempt INTEGER,"
        " validator BLOB)",
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value)",
    };
    for (const char *statement : statements) {
        if (!query.exec(QString::fromLatin1(statement))) {
            m_error = query.lastError().text();
            return false;
        }
    }
    query.exec(QStringLiteral("PRAGMA user_version"));
    const int version = query.next() ? query.value(0).toInt() : 0;
    if (version > kSchemaVersion) {
        m_error = QStringLiteral("新しい版の linkgrab のキューです");
        return false;
    }
    query.exec(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
    m_error.clear();
    m_open = true;
    return true;
}

bool QueueStore::isOpen() const
{
    return m_open;
}

QString QueueStore::error() const
{
    return m_error;
}

std::vector<QueueRecord> QueueStore::loadRecords()
{
    std::vector<QueueRecord> records;
    if (!m_open)
        return records;
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, url, referer, encoding, base, folder, link_name, file_name, state, size,"
                                   " received, http_status, reason, html_flag, attempts, next_attempt, validator"
                                   " FROM rows ORDER BY id"))) {
        m_error = query.lastError().text();
        return records;
    }
    while (query.next()) {
        QueueRecord record;
        record.id = query.value(0).toLongLong();
        record.url = query.value(1).toByteArray();
        record.referer = query.value(2).toByteArray();
        const int encoding = query.value(3).toInt();
        record.encoding = encoding >= 0 && encoding <= 2 ? static_cast<PageEncoding>(encoding) : PageEncoding::ShiftJis;
        record.baseFolder = query.value(4).toString();
        record.folder = query.value(5).toString();
        record.linkName = query.value(6).toString();
        record.fileName = query.value(7).toString();
        const int state = query.value(8).toInt();
        record.state = state >= 0 && state <= 5 ? static_cast<QueueItemState>(state) : QueueItemState::Failed;
        record.size = query.value(9).toLongLong();
        record.received = query.value(10).toLongLong();
        record.httpStatus = query.value(11).toInt();
        record.reason = query.value(12).toString();
        record.htmlFlag = query.value(13).toInt() != 0;
        record.attempts = query.value(14).toInt();
        record.nextAttempt = fromMs(query.value(15).toLongLong());
        record.validator = query.value(16).toByteArray();
        records.push_back(std::move(record));
    }
    return records;
}

std::optional<QueueSettings> QueueStore::loadSettings()
{
    if (!m_open)
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (!query.exec(QStringLiteral("SELECT key, value FROM settings")))
        return std::nullopt;
    QueueSettings settings;
    bool any = false;
    while (query.next()) {
        any = true;
        const QString key = query.value(0).toString();
        const QVariant value = query.value(1);
        if (key == QLatin1String("folder"))
            settings.folder = value.toString();
        else if (key == QLatin1String("totalLimit"))
            settings.totalLimit = std::max(1, value.toInt());
        else if (key == QLatin1String("perHostLimit"))
            settings.perHostLimit = std::max(1, value.toInt());
        else if (key == QLatin1String("retries"))
            settings.retries = std::max(0, value.toInt());
        else if (key == QLatin1String("perHostDelayMs"))
            settings.perHostDelayMs = std::max(0, value.toInt());
        else if (key == QLatin1String("subfolders"))
            settings.subfolders = static_cast<QueueSubfolders>(std::clamp(value.toInt(), 0, 2));
        else if (key == QLatin1String("existingFiles"))
            settings.existingFiles = static_cast<QueueExistingFiles>(std::clamp(value.toInt(), 0, 2));
        else if (key == QLatin1String("useSession"))
            settings.useSession = value.toInt() != 0;
        else if (key == QLatin1String("sendReferer"))
            settings.sendReferer = value.toInt() != 0;
        else if (key == QLatin1String("serverNames"))
            settings.serverNames = value.toInt() != 0;
    }
    if (!any)
        return std::nullopt;
    return settings;
}

bool QueueStore::write(const std::vector<const QueueRecord *> &records, const std::vector<qint64> &removed)
{
    if (!m_open || (records.empty() && removed.empty()))
        return m_open;
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    if (!db.transaction()) {
        m_error = db.lastError().text();
        return false;
    }
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT OR REPLACE INTO rows (id, url, referer, encoding, base, folder, link_name,"
                       " file_name, state, size, received, http_status, reason, html_flag, attempts,"
                       " next_attempt, validator) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    bool fine = true;
    for (const QueueRecord *record : records) {
        insert.bindValue(0, record->id);
        insert.bindValue(1, record->url);
        insert.bindValue(2, record->referer);
        insert.bindValue(3, static_cast<int>(record->encoding));
        insert.bindValue(4, record->baseFolder);
        insert.bindValue(5, record->folder);
        insert.bindValue(6, record->linkName);
        insert.bindValue(7, record->fileName);
        insert.bindValue(8, static_cast<int>(record->state));
        insert.bindValue(9, record->size);
        insert.bindValue(10, record->received);
        insert.bindValue(11, record->httpStatus);
        insert.bindValue(12, record->reason);
        insert.bindValue(13, record->htmlFlag ? 1 : 0);
        insert.bindValue(14, record->attempts);
        insert.bindValue(15, toMs(record->nextAttempt));
        insert.bindValue(16, record->validator);
        if (!insert.exec()) {
            fine = false;
            break;
        }
    }
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM rows WHERE id = ?"));
    for (std::size_t i = 0; fine && i < removed.size(); ++i) {
        remove.bindValue(0, removed[i]);
        fine = remove.exec();
    }
    if (!fine) {
        m_error = insert.lastError().isValid() ? insert.lastError().text() : remove.lastError().text();
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        m_error = db.lastError().text();
        db.rollback();
        return false;
    }
    m_error.clear();
    return true;
}

bool QueueStore::writeSettings(const QueueSettings &settings)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    db.transaction();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    const std::pair<const char *, QVariant> values[] = {
        {"folder", settings.folder},
        {"totalLimit", settings.totalLimit},
        {"perHostLimit", settings.perHostLimit},
        {"retries", settings.retries},
        {"perHostDelayMs", settings.perHostDelayMs},
        {"subfolders", static_cast<int>(settings.subfolders)},
        {"existingFiles", static_cast<int>(settings.existingFiles)},
        {"useSession", settings.useSession ? 1 : 0},
        {"sendReferer", settings.sendReferer ? 1 : 0},
        {"serverNames", settings.serverNames ? 1 : 0},
    };
    for (const auto &[key, value] : values) {
        query.bindValue(0, QString::fromLatin1(key));
        query.bindValue(1, value);
        if (!query.exec()) {
            m_error = query.lastError().text();
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

} // namespace linkgrab
