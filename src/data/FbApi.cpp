/*
 * Wraps the Firebird C client for one embedded database: it builds parameter buffers, attaches to
 * or creates the file, runs SQL with named parameters, and drives backup and restore through the
 * service manager. TFbDatabase holds the attachment and a single transaction. The first statement
 * starts that transaction, and a retaining commit follows each statement unless a batch is open. A
 * failed commit drops the transaction, so its work is never stored later. TFbStatement turns
 * ":NAME" markers into positional "?", prepares and describes the statement, keeps bound values as
 * TFbValue variants, and on Execute fills the input buffers, runs the statement, reads the rows
 * and commits. Client errors become EFbError through Check, and a step counter can make a chosen
 * statement or commit fail.
 */
#include "data/FbApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <firebird/Interface.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace fb {

namespace {

// Passed to every prepare, describe, fetch and execute-immediate call so they all use the same
// dialect.
constexpr unsigned short Dialect = SQL_DIALECT_V6;
// Sent in every database and service parameter buffer; neither buffer carries a password.
const char *const UserName = "sysdba";
// Without it a missing engine makes the client try the network providers and fail obscurely.
const char *const ProviderConfig = "Providers=Engine12";

// Only the low byte is kept: 0x1234 appends 0x34.
void AddByte(std::string &ABuf, int AByte)
{
    ABuf.push_back(char(AByte & 0xFF));
}

// Layout is the tag, one length byte, then the text. A text over 255 bytes cannot fit one length
// byte and is rejected before anything is appended. For example, "sysdba" becomes the tag, 6, then
// the six characters.
void AddShortString(std::string &ABuf, int ATag, const std::string &AText)
{
    if (AText.size() > 255)
        throw EFbError("Firebird parameter too long: " + AText);
    AddByte(ABuf, ATag);
    AddByte(ABuf, int(AText.size()));
    ABuf += AText;
}

// The length is two bytes, low byte first: a 300-byte path gives 0x2C, 0x01 after the tag.
void AddLongString(std::string &ABuf, int ATag, const std::string &AText)
{
    if (AText.size() > 65535)
        throw EFbError("Firebird parameter too long");
    AddByte(ABuf, ATag);
    AddByte(ABuf, int(AText.size() & 0xFF));
    AddByte(ABuf, int(AText.size() >> 8));
    ABuf += AText;
}

// Service items carry no length byte before a number; database parameters do.
void AddDpbInt32(std::string &ABuf, int ATag, quint32 AValue)
{
    // The tag, a length of 4, then the value low byte first: a page size of 8192 gives the tag, 4,
    // 0x00, 0x20, 0x00, 0x00.
    AddByte(ABuf, ATag);
    AddByte(ABuf, 4);
    for (int i = 0; i < 4; ++i)
        AddByte(ABuf, int(AValue >> (8 * i)));
}

// The tag followed directly by four little-endian bytes, as service buffers expect.
void AddInt32(std::string &ABuf, int ATag, quint32 AValue)
{
    AddByte(ABuf, ATag);
    for (int i = 0; i < 4; ++i)
        AddByte(ABuf, int(AValue >> (8 * i)));
}

// The client takes a char path, so the path is given native separators and encoded with the local
// file-name encoding.
std::string LocalPath(const QString &APath)
{
    return QFile::encodeName(QDir::toNativeSeparators(APath)).toStdString();
}

// ":NAME" markers become "?" in order; quoted literals and identifiers are left alone.
std::string ConvertParams(const std::string &ASql, std::vector<std::string> &ANames)
{
    std::string out;
    out.reserve(ASql.size());
    // Holds the opening quote character while inside a literal. A doubled quote as in 'it''s'
    // closes the literal and reopens it at once, so the text is copied unchanged.
    char quote = 0;
    for (size_t i = 0; i < ASql.size(); ++i) {
        const char c = ASql[i];
        if (quote) {
            out.push_back(c);
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out.push_back(c);
            continue;
        }
        // A colon starts a name only when a letter or underscore follows it, so ":1" is copied as
        // it stands.
        if (c == ':' && i + 1 < ASql.size() && (std::isalpha(uchar(ASql[i + 1])) || ASql[i + 1] == '_')) {
            size_t j = i + 1;
            std::string name;
            // A name takes letters, digits, '_' and '$' and is stored upper-cased. For example,
            // "id = :id or p = :Id" becomes "id = ? or p = ?" with the names {"ID", "ID"}.
            while (j < ASql.size() && (std::isalnum(uchar(ASql[j])) || ASql[j] == '_' || ASql[j] == '$'))
                name.push_back(char(std::toupper(uchar(ASql[j++]))));
            ANames.push_back(name);
            out.push_back('?');
            // Points at the last name character because the loop's ++i moves past it.
            i = j - 1;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

} // namespace

// Each fb_interpret call formats one message and advances p. The messages are joined with
// newlines, and the result is empty if none is interpreted.
std::string StatusText(const ISC_STATUS *AStatus)
{
    std::string text;
    char buf[1024];
    const ISC_STATUS *p = AStatus;
    while (fb_interpret(buf, sizeof buf, &p)) {
        if (!text.empty())
            text += "\n";
        text += buf;
    }
    return text;
}

namespace {

// Whether any error code of the status vector is one of the engine's file input/output errors.
bool HasIoError(const ISC_STATUS *AStatus)
{
    // The vector is a run of kind/value entries ending at isc_arg_end. A cstring entry has a
    // length and a pointer, so it takes two slots; the other kinds take one.
    for (const ISC_STATUS *p = AStatus; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        if (kind == isc_arg_gds) {
            const ISC_STATUS code = *p++;
            if (code == isc_io_error || code == isc_io_write_err || code == isc_io_create_err)
                return true;
        } else if (kind == isc_arg_cstring) {
            p += 2;
        } else {
            ++p;
        }
    }
    return false;
}

} // namespace

// Only a vector whose first slot is 1 and whose second is non-zero counts as an error. The thrown
// error carries the SQL code, the first error code, and whether any file I/O error occurred.
void Check(const ISC_STATUS *AStatus, const char *AWhat)
{
    if (AStatus[0] == 1 && AStatus[1] != 0) {
        std::string text = StatusText(AStatus);
        throw EFbError(std::string(AWhat) + ": " + text, isc_sqlcode(AStatus), AStatus[1], HasIoError(AStatus));
    }
}

// Creates the folder, then sets FIREBIRD_LOCK, overwriting any value already there. Returns false
// if either step fails.
bool SetLockFolder(const QString &AFolder)
{
    if (!QDir().mkpath(AFolder))
        return false;
    return ::setenv("FIREBIRD_LOCK", QFile::encodeName(AFolder).constData(), 1) == 0;
}

// Asks the client's config manager for its plugin directory and checks that the engine library is
// there. Returns an empty string when it is found, otherwise a message naming the library and the
// directory, or "?" when the directory is unknown.
QString EngineProblem()
{
    const char *engine = "libEngine12.so";
    QString dir;
    if (Firebird::IMaster *master = Firebird::fb_get_master_interface()) {
        if (Firebird::IConfigManager *cm = master->getConfigManager()) {
            if (const char *d = cm->getDirectory(Firebird::IConfigManager::DIR_PLUGINS))
                dir = QFile::decodeName(d);
        }
    }
    if (!dir.isEmpty() && QFileInfo::exists(QDir(dir).filePath(QLatin1String(engine))))
        return {};
    return QStringLiteral("The embedded database engine (%1) was not found in \"%2\". "
                          "Please install the package \"firebird3.0-server-core\".")
        .arg(QLatin1String(engine), dir.isEmpty() ? QStringLiteral("?") : dir);
}

// ---------------------------------------------------------------------------------------------
// TFbDatabase

TFbDatabase::~TFbDatabase()
{
    // Close commits any open transaction before detaching.
    Close();
}

// A failed attach resets FDb to 0 before Check throws, so the object stays unattached and Close
// will not try to detach it.
void TFbDatabase::Attach(const QString &APath)
{
    if (FDb)
        throw EFbError("database already attached");
    std::string dpb;
    AddByte(dpb, isc_dpb_version1);
    AddShortString(dpb, isc_dpb_user_name, UserName);
    AddShortString(dpb, isc_dpb_config, ProviderConfig);
    const std::string path = LocalPath(APath);
    ISC_STATUS_ARRAY st;
    isc_attach_database(st, 0, path.c_str(), &FDb, short(dpb.size()), dpb.data());
    if (st[0] == 1 && st[1]) {
        FDb = 0;
        Check(st, ("cannot open database " + path).c_str());
    }
}

// Same buffer as Attach, plus page size and dialect as 4-byte numbers; on failure FDb is reset in
// the same way.
void TFbDatabase::Create(const QString &APath, int APageSize, int ADialect)
{
    if (FDb)
        throw EFbError("database already attached");
    std::string dpb;
    AddByte(dpb, isc_dpb_version1);
    AddShortString(dpb, isc_dpb_user_name, UserName);
    AddShortString(dpb, isc_dpb_config, ProviderConfig);
    AddDpbInt32(dpb, isc_dpb_page_size, quint32(APageSize));
    AddDpbInt32(dpb, isc_dpb_sql_dialect, quint32(ADialect));
    const std::string path = LocalPath(APath);
    ISC_STATUS_ARRAY st;
    isc_create_database(st, 0, path.c_str(), &FDb, short(dpb.size()), dpb.data(), 0);
    if (st[0] == 1 && st[1]) {
        FDb = 0;
        Check(st, ("cannot create database " + path).c_str());
    }
}

// Resets the batch count, then commits. If the commit leaves the handle set, it rolls back, and
// forgets the handle either way. Errors are ignored so nothing can throw from the destructor.
void TFbDatabase::Close() noexcept
{
    FBatch = 0;
    ISC_STATUS_ARRAY st;
    if (FTr) {
        isc_commit_transaction(st, &FTr);
        if (FTr)
            isc_rollback_transaction(st, &FTr);
        FTr = 0;
    }
    if (FDb) {
        isc_detach_database(st, &FDb);
        FDb = 0;
    }
}

// Does nothing when a transaction is already open. The transaction can write, reads committed data
// with record versions, and uses nowait, so a lock conflict fails at once instead of waiting.
void TFbDatabase::StartTransaction()
{
    if (FTr)
        return;
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                               isc_tpb_nowait};
    ISC_STATUS_ARRAY st;
    isc_start_transaction(st, &FTr, 1, &FDb, short(sizeof tpb), tpb);
    Check(st, "cannot start transaction");
}

// While FBatch is positive, CommitRetaining does nothing. Statements inside batches therefore
// share one commit, made here when the outermost batch ends.
void TFbDatabase::EndBatch()
{
    if (--FBatch == 0)
        CommitRetaining();
}

// When the outermost batch is abandoned, the work of every statement in it is rolled back.
void TFbDatabase::AbandonBatch() noexcept
{
    if (--FBatch == 0)
        DropTransaction();
}

void TFbDatabase::DropTransaction() noexcept
{
    if (!FTr)
        return;
    ISC_STATUS_ARRAY st;
    isc_rollback_transaction(st, &FTr);
    // A rollback the engine could not finish (its disk full, say) leaves the transaction open with
    // its work in it: the handle is let go, so that work is never committed by a later statement.
    // The engine ends the transaction with the connection; the next statement starts a new one.
    FTr = 0;
}

// Unlike Close, this rolls back rather than commits. FDb is not reset here, so a refused detach
// leaves the handle set.
void TFbDatabase::Drop() noexcept
{
    FBatch = 0;
    DropTransaction();
    if (FDb) {
        ISC_STATUS_ARRAY st;
        isc_detach_database(st, &FDb);
        // Refused while a transaction that could not be rolled back is open: the connection stays.
    }
}

// A non-empty FBlocked message refuses every statement and commit with that message.
void TFbDatabase::ThrowIfBlocked() const
{
    if (!FBlocked.empty())
        throw EFbError(FBlocked); // refused before anything ran
}

// Restarts the step count and arms one fault: the AStep-th step fails, or, with NextCommit, the
// next commit step does regardless of count.
void TFbDatabase::FailStep(int AStep, TFault AFault)
{
    FStep = 0;
    FFailAt = AStep;
    FFault = AFault;
}

// Runs before every statement and commit: it counts the step, reports it to the hook, then fires
// any armed fault once. For example, after FailStep(3, sfRefused) the third step throws "...
// injected fault". sfIoErrorAfterCommit on a commit lets the real commit run and fails afterwards.
// Any other fault throws an I/O error with IoFault set.
void TFbDatabase::Step(TStepKind AKind)
{
    ThrowIfBlocked();
    ++FStep;
    if (FStepHook)
        FStepHook(FStep, AKind);
    if ((FFailAt > 0 && FStep == FFailAt) || (FFailAt == NextCommit && AKind == skCommit)) {
        FFailAt = 0;
        if (FFault == sfIoErrorAfterCommit && AKind == skCommit) {
            FIoErrorAfterCommit = true; // the commit runs, then reports
            return;
        }
        const std::string what = AKind == skCommit ? "commit failed: " : "statement failed: ";
        if (FFault == sfRefused)
            throw EFbError(what + "injected fault");
        throw EFbError(what + "injected I/O error", 0, isc_io_error, true);
    }
}

// Does nothing with no transaction or inside a batch. The retaining commit keeps the transaction
// context open for the next statement.
void TFbDatabase::CommitRetaining()
{
    if (!FTr || FBatch > 0)
        return;
    // A commit that fails must not leave its work pending: the next statement's commit would store
    // it after all, half of a change that was reported as failed.
    try {
        Step(skCommit);
        ISC_STATUS_ARRAY st;
        isc_commit_retaining(st, &FTr);
        Check(st, "commit failed");
        if (std::exchange(FIoErrorAfterCommit, false))
            throw EFbError("commit failed: injected I/O error after the commit", 0, isc_io_error, true);
    } catch (const EFbError &e) {
        DropTransaction();
        // After an error of the engine's own input or output the commit may be in its cache all the
        // same: the file decides.
        if (!e.IoFault || !FSettle || FSettling)
            throw;
        // FSettle decides from the database whether the change was stored: true turns the failure
        // into success, false rethrows it. While it runs, FSettling makes any commit failure
        // inside it propagate directly instead of settling again.
        FSettling = true;
        bool stored = false;
        try {
            stored = FSettle(e);
        } catch (...) {
            FSettling = false;
            throw;
        }
        FSettling = false;
        if (!stored)
            throw;
    } catch (...) {
        DropTransaction();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// TFbStatement

struct TFbStatement::TSqlda
{
    explicit TSqlda(int ACount) { Resize(ACount); }
    ~TSqlda() { std::free(Da); }
    // Frees the old descriptor and allocates a zeroed one with room for at least one variable. It
    // also resets the per-variable buffers and indicators, so sqldata and sqlind pointers must be
    // set again afterwards.
    void Resize(int ACount)
    {
        std::free(Da);
        const int n = ACount < 1 ? 1 : ACount;
        Da = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
        Da->version = SQLDA_VERSION1;
        Da->sqln = short(n);
        Buffers.assign(size_t(n), {});
        Indicators.assign(size_t(n), 0);
    }
    // Owned through calloc and freed in the destructor and in Resize.
    XSQLDA *Da = nullptr;
    // One data buffer and one null indicator per variable; the XSQLVAR pointers point into these.
    std::vector<std::vector<char>> Buffers;
    std::vector<short> Indicators;
};

// Prepare needs a transaction, so one is started first. The output descriptor starts with room for
// 8 columns; prepare reports the real count in sqld, and Describe grows the descriptor if needed.
TFbStatement::TFbStatement(TFbDatabase &ADb, const std::string &ASql) : FDb(ADb)
{
    FDb.ThrowIfBlocked();
    if (!FDb.Connected())
        throw EFbError("not connected");
    FDb.StartTransaction();
    const std::string sql = ConvertParams(ASql, FParamNames);
    FParams.resize(FParamNames.size());
    ISC_STATUS_ARRAY st;
    isc_dsql_allocate_statement(st, FDb.Handle(), &FStmt);
    Check(st, "cannot allocate statement");
    FOut = std::make_unique<TSqlda>(8);
    isc_dsql_prepare(st, FDb.Transaction(), &FStmt, 0, sql.c_str(), Dialect, FOut->Da);
    Check(st, ("cannot prepare \"" + ASql + "\"").c_str());
    Describe();
}

// DSQL_drop releases the statement handle on the server, not just its cursor.
TFbStatement::~TFbStatement()
{
    if (FStmt) {
        ISC_STATUS_ARRAY st;
        isc_dsql_free_statement(st, &FStmt, DSQL_drop);
    }
}

// When there are more columns than the descriptor has room for, it resizes and describes again.
// Each column buffer is sqllen bytes, plus 2 for a VARYING length prefix, plus 1. Setting the
// nullable bit makes the engine fill the indicator for every column, which ReadRow relies on.
void TFbStatement::Describe()
{
    ISC_STATUS_ARRAY st;
    if (FOut->Da->sqld > FOut->Da->sqln) {
        FOut->Resize(FOut->Da->sqld);
        isc_dsql_describe(st, &FStmt, Dialect, FOut->Da);
        Check(st, "describe failed");
    }
    for (int i = 0; i < FOut->Da->sqld; ++i) {
        XSQLVAR &v = FOut->Da->sqlvar[i];
        const int type = v.sqltype & ~1;
        size_t size = size_t(v.sqllen);
        if (type == SQL_VARYING)
            size += sizeof(short);
        FOut->Buffers[size_t(i)].assign(size + 1, 0);
        v.sqldata = FOut->Buffers[size_t(i)].data();
        v.sqlind = &FOut->Indicators[size_t(i)];
        v.sqltype = short(type | 1);
    }

    // FillInput pairs input variable i with FParams[i] by position, so the engine's input count
    // must equal the number of marker names.
    FIn = std::make_unique<TSqlda>(int(FParamNames.size()));
    isc_dsql_describe_bind(st, &FStmt, Dialect, FIn->Da);
    Check(st, "describe bind failed");
    if (FIn->Da->sqld > FIn->Da->sqln) {
        FIn->Resize(FIn->Da->sqld);
        isc_dsql_describe_bind(st, &FStmt, Dialect, FIn->Da);
        Check(st, "describe bind failed");
    }
    if (size_t(FIn->Da->sqld) != FParamNames.size())
        throw EFbError("parameter count mismatch");

    const char item = isc_info_sql_stmt_type;
    char info[16] = {};
    isc_dsql_sql_info(st, &FStmt, 1, &item, sizeof info, info);
    Check(st, "statement info failed");
    // The reply is the item byte, a 2-byte little-endian length, then the statement type in that
    // many bytes.
    if (info[0] == isc_info_sql_stmt_type) {
        const short len = short(isc_vax_integer(info + 1, 2));
        FType = int(isc_vax_integer(info + 3, len));
    }
}

// Case-insensitive; returns the first match and throws for a name the statement does not use.
size_t TFbStatement::ParamIndex(const char *AName) const
{
    for (size_t i = 0; i < FParamNames.size(); ++i)
        if (qstricmp(FParamNames[i].c_str(), AName) == 0)
            return i;
    throw EFbError(std::string("unknown parameter ") + AName);
}

// Every parameter goes back to NULL.
void TFbStatement::Clear()
{
    for (TFbValue &v : FParams)
        v.emplace<std::monostate>();
}

// A name may occur more than once in a statement; every occurrence gets the value.
void TFbStatement::Bind(const char *AName, qint64 AValue)
{
    // Called only so that an unknown name throws before any value changes.
    ParamIndex(AName);
    for (size_t i = 0; i < FParamNames.size(); ++i)
        if (qstricmp(FParamNames[i].c_str(), AName) == 0)
            FParams[i].emplace<qint64>(AValue);
}

void TFbStatement::Bind(const char *AName, const QByteArray &AValue)
{
    ParamIndex(AName);
    for (size_t i = 0; i < FParamNames.size(); ++i)
        if (qstricmp(FParamNames[i].c_str(), AName) == 0)
            FParams[i].emplace<QByteArray>(AValue);
}

void TFbStatement::BindNull(const char *AName)
{
    ParamIndex(AName);
    for (size_t i = 0; i < FParamNames.size(); ++i)
        if (qstricmp(FParamNames[i].c_str(), AName) == 0)
            FParams[i].emplace<std::monostate>();
}

// Converts each bound value to the type the engine described for its slot. Unbound parameters and
// those bound with BindNull are sent as NULL.
void TFbStatement::FillInput()
{
    for (int i = 0; i < FIn->Da->sqld; ++i) {
        XSQLVAR &v = FIn->Da->sqlvar[i];
        const TFbValue &value = FParams[size_t(i)];
        std::vector<char> &buf = FIn->Buffers[size_t(i)];
        short &ind = FIn->Indicators[size_t(i)];
        v.sqlind = &ind;
        int type = v.sqltype & ~1;
        if (std::holds_alternative<std::monostate>(value)) {
            // NULL still needs a data pointer, so the buffer is zeroed with room to spare.
            ind = -1;
            buf.assign(size_t(v.sqllen) + 8, 0);
            v.sqldata = buf.data();
            v.sqltype = short(type | 1);
            continue;
        }
        ind = 0;
        const std::string &name = FParamNames[size_t(i)];
        auto intValue = [&]() -> qint64 {
            if (!std::holds_alternative<qint64>(value))
                throw EFbError("parameter " + name + " needs an integer");
            return std::get<qint64>(value);
        };
        auto checkRange = [&](qint64 x, qint64 lo, qint64 hi) {
            if (x < lo || x > hi)
                throw EFbError("parameter " + name + " out of range");
        };
        switch (type) {
        case SQL_SHORT: {
            const qint64 x = intValue();
            // A value must fit the column type: 40000 for a SMALLINT parameter throws "out of
            // range".
            checkRange(x, std::numeric_limits<short>::min(), std::numeric_limits<short>::max());
            const short s = short(x);
            buf.assign(sizeof s, 0);
            std::memcpy(buf.data(), &s, sizeof s);
            break;
        }
        case SQL_LONG: {
            const qint64 x = intValue();
            checkRange(x, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
            const qint32 l = qint32(x);
            buf.assign(sizeof l, 0);
            std::memcpy(buf.data(), &l, sizeof l);
            break;
        }
        case SQL_INT64: {
            const qint64 x = intValue();
            buf.assign(sizeof x, 0);
            std::memcpy(buf.data(), &x, sizeof x);
            break;
        }
        case SQL_BLOB: {
            if (!std::holds_alternative<QByteArray>(value))
                throw EFbError("parameter " + name + " needs bytes");
            // The blob is written now, inside the current transaction, and only its id goes into
            // the parameter.
            const ISC_QUAD id = WriteBlob(std::get<QByteArray>(value));
            buf.assign(sizeof id, 0);
            std::memcpy(buf.data(), &id, sizeof id);
            break;
        }
        case SQL_TEXT:
        case SQL_VARYING: {
            if (!std::holds_alternative<QByteArray>(value))
                throw EFbError("parameter " + name + " needs text");
            const QByteArray &b = std::get<QByteArray>(value);
            if (b.size() > 32765)
                throw EFbError("parameter " + name + " too long");
            // Input may be coerced: sending VARYING of the actual length avoids padding rules.
            type = SQL_VARYING;
            // The buffer is the 2-byte length followed by the bytes, so "abc" becomes 3, 0, 'a',
            // 'b', 'c'.
            v.sqllen = short(b.size());
            buf.assign(sizeof(short) + size_t(b.size()), 0);
            const short len = short(b.size());
            std::memcpy(buf.data(), &len, sizeof len);
            std::memcpy(buf.data() + sizeof len, b.constData(), size_t(b.size()));
            break;
        }
        default:
            throw EFbError("parameter " + name + " has an unsupported type");
        }
        v.sqldata = buf.data();
        // The nullable bit makes the engine read the indicator, which is 0 here.
        v.sqltype = short(type | 1);
    }
}

// A negative indicator gives std::monostate. Integer types are widened to qint64, CHAR keeps its
// full declared length, VARYING uses its length prefix, and blobs are read in full.
std::vector<TFbValue> TFbStatement::ReadRow()
{
    std::vector<TFbValue> row;
    row.reserve(size_t(FOut->Da->sqld));
    for (int i = 0; i < FOut->Da->sqld; ++i) {
        const XSQLVAR &v = FOut->Da->sqlvar[i];
        if (*v.sqlind < 0) {
            row.emplace_back();
            continue;
        }
        const char *d = v.sqldata;
        switch (v.sqltype & ~1) {
        case SQL_SHORT: {
            short s;
            std::memcpy(&s, d, sizeof s);
            row.emplace_back(qint64(s));
            break;
        }
        case SQL_LONG: {
            qint32 l;
            std::memcpy(&l, d, sizeof l);
            row.emplace_back(qint64(l));
            break;
        }
        case SQL_INT64: {
            qint64 x;
            std::memcpy(&x, d, sizeof x);
            row.emplace_back(x);
            break;
        }
        case SQL_TEXT:
            row.emplace_back(QByteArray(d, v.sqllen));
            break;
        case SQL_VARYING: {
            short len;
            std::memcpy(&len, d, sizeof len);
            row.emplace_back(QByteArray(d + sizeof len, len));
            break;
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, d, sizeof id);
            row.emplace_back(ReadBlob(id));
            break;
        }
        default:
            throw EFbError(std::string("column ") + v.aliasname + " has an unsupported type");
        }
    }
    return row;
}

// The id is copied because the client takes a non-const pointer.
QByteArray TFbStatement::ReadBlob(const ISC_QUAD &AId)
{
    ISC_STATUS_ARRAY st;
    isc_blob_handle blob = 0;
    ISC_QUAD id = AId;
    isc_open_blob2(st, FDb.Handle(), FDb.Transaction(), &blob, &id, 0, nullptr);
    Check(st, "cannot open blob");
    QByteArray data;
    char seg[32768];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS rc = isc_get_segment(st, &blob, &got, sizeof seg, seg);
        // isc_segment means the segment was larger than the buffer; the rest arrives in the next
        // calls.
        if (rc == 0 || rc == isc_segment) {
            data.append(seg, got);
            continue;
        }
        if (rc == isc_segstr_eof)
            break;
        // The blob is closed with its own status vector so that st still holds the read error for
        // Check.
        ISC_STATUS_ARRAY st2;
        isc_close_blob(st2, &blob);
        Check(st, "cannot read blob");
    }
    isc_close_blob(st, &blob);
    Check(st, "cannot close blob");
    return data;
}

// Writes in pieces of at most 32768 bytes: 70000 bytes go as 32768, 32768 and 4464. Empty data
// creates a blob with no segments.
ISC_QUAD TFbStatement::WriteBlob(const QByteArray &AData)
{
    ISC_STATUS_ARRAY st;
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    isc_create_blob2(st, FDb.Handle(), FDb.Transaction(), &blob, &id, 0, nullptr);
    Check(st, "cannot create blob");
    constexpr qsizetype Chunk = 32768;
    for (qsizetype pos = 0; pos < AData.size(); pos += Chunk) {
        const qsizetype n = std::min(Chunk, AData.size() - pos);
        isc_put_segment(st, &blob, (unsigned short)n, AData.constData() + pos);
        if (st[0] == 1 && st[1]) {
            ISC_STATUS_ARRAY st2;
            // Cancelling discards the partly written blob before the error is thrown.
            isc_cancel_blob(st2, &blob);
            Check(st, "cannot write blob");
        }
    }
    isc_close_blob(st, &blob);
    Check(st, "cannot close blob");
    return id;
}

// Step runs before FillInput, so a blocked database or an injected fault throws before any blob is
// written. Column names come from the alias names.
TFbStatement::TResult TFbStatement::Execute()
{
    FDb.StartTransaction();
    FDb.Step(TFbDatabase::skStatement);
    FillInput();
    TResult result;
    for (int i = 0; i < FOut->Da->sqld; ++i) {
        const XSQLVAR &v = FOut->Da->sqlvar[i];
        result.Columns.emplace_back(v.aliasname, size_t(v.aliasname_length));
    }
    // With no parameters, no input descriptor is passed.
    XSQLDA *in = FIn->Da->sqld > 0 ? FIn->Da : nullptr;
    ISC_STATUS_ARRAY st;
    if (FType == isc_info_sql_stmt_select || FType == isc_info_sql_stmt_select_for_upd) {
        isc_dsql_execute(st, FDb.Transaction(), &FStmt, Dialect, in);
        Check(st, "execute failed");
        for (;;) {
            const ISC_STATUS rc = isc_dsql_fetch(st, &FStmt, Dialect, FOut->Da);
            // A fetch result of 100 means there are no more rows.
            if (rc == 100)
                break;
            if (rc != 0) {
                ISC_STATUS_ARRAY st2;
                // The cursor is closed with its own status vector so that st keeps the fetch
                // error.
                isc_dsql_free_statement(st2, &FStmt, DSQL_close);
                Check(st, "fetch failed");
            }
            result.Rows.push_back(ReadRow());
        }
        isc_dsql_free_statement(st, &FStmt, DSQL_close);
        Check(st, "close cursor failed");
    } else if (FType == isc_info_sql_stmt_exec_procedure && FOut->Da->sqld > 0) {
        // "insert ... returning" is of this kind too: the row comes back with the call, no fetch.
        isc_dsql_execute2(st, FDb.Transaction(), &FStmt, Dialect, in, FOut->Da);
        Check(st, "execute failed");
        result.Rows.push_back(ReadRow());
    } else {
        isc_dsql_execute(st, FDb.Transaction(), &FStmt, Dialect, in);
        Check(st, "execute failed");
    }
    // Commits the statement unless a batch is open.
    FDb.CommitRetaining();
    return result;
}

// Case-insensitive; returns -1 for an unknown column.
int TFbStatement::TResult::Column(const char *AName) const
{
    for (size_t i = 0; i < Columns.size(); ++i)
        if (qstricmp(Columns[i].c_str(), AName) == 0)
            return int(i);
    return -1;
}

// Also true for an unknown column. Rows.at throws std::out_of_range for a row that does not exist.
bool TFbStatement::TResult::IsNull(size_t ARow, const char *AName) const
{
    const int c = Column(AName);
    return c < 0 || std::holds_alternative<std::monostate>(Rows.at(ARow)[size_t(c)]);
}

// Returns ADefault for an unknown column, NULL, or a non-integer value.
qint64 TFbStatement::TResult::Int(size_t ARow, const char *AName, qint64 ADefault) const
{
    const int c = Column(AName);
    if (c < 0)
        return ADefault;
    const TFbValue &v = Rows.at(ARow)[size_t(c)];
    return std::holds_alternative<qint64>(v) ? std::get<qint64>(v) : ADefault;
}

// Returns empty bytes for an unknown column, NULL, or a non-bytes value.
QByteArray TFbStatement::TResult::Bytes(size_t ARow, const char *AName) const
{
    const int c = Column(AName);
    if (c < 0)
        return {};
    const TFbValue &v = Rows.at(ARow)[size_t(c)];
    return std::holds_alternative<QByteArray>(v) ? std::get<QByteArray>(v) : QByteArray();
}

// Runs a statement without parameters or results, with the same step check and commit as Execute.
void ExecImmediate(TFbDatabase &ADb, const std::string &ASql)
{
    ADb.StartTransaction();
    ADb.Step(TFbDatabase::skStatement);
    ISC_STATUS_ARRAY st;
    isc_dsql_execute_immediate(st, ADb.Handle(), ADb.Transaction(), 0, ASql.c_str(), Dialect, nullptr);
    Check(st, ("cannot execute \"" + ASql + "\"").c_str());
    ADb.CommitRetaining();
}

// IsNull takes precedence over IsInt, and anything else is bound as bytes. The statement is freed
// when this returns.
TFbStatement::TResult ExecSql(TFbDatabase &ADb, const std::string &ASql, std::initializer_list<TFbParam> AParams)
{
    TFbStatement stmt(ADb, ASql);
    for (const TFbParam &p : AParams) {
        if (p.IsNull)
            stmt.BindNull(p.Name);
        else if (p.IsInt)
            stmt.Bind(p.Name, p.Int);
        else
            stmt.Bind(p.Name, p.Bytes);
    }
    return stmt.Execute();
}

// ---------------------------------------------------------------------------------------------
// TFbService

TFbService::~TFbService()
{
    Detach();
}

// Does nothing when already attached. The service name is a writable array because the client
// takes a non-const pointer.
void TFbService::Attach()
{
    if (FSvc)
        return;
    std::string spb;
    AddByte(spb, isc_spb_version);
    AddByte(spb, isc_spb_current_version);
    AddShortString(spb, isc_spb_user_name, UserName);
    AddShortString(spb, isc_spb_config, ProviderConfig);
    ISC_STATUS_ARRAY st;
    char name[] = "service_mgr";
    isc_service_attach(st, 0, name, &FSvc, (unsigned short)spb.size(), spb.data());
    if (st[0] == 1 && st[1]) {
        FSvc = 0;
        Check(st, "cannot attach the service manager");
    }
}

void TFbService::Detach() noexcept
{
    if (FSvc) {
        ISC_STATUS_ARRAY st;
        isc_service_detach(st, &FSvc);
        FSvc = 0;
    }
}

// Sends the action buffer; progress is then followed with Poll.
void TFbService::Start(const std::string &ASpb)
{
    ISC_STATUS_ARRAY st;
    isc_service_start(st, &FSvc, nullptr, (unsigned short)ASpb.size(), ASpb.data());
    Check(st, "cannot start the service");
}

// The action byte, then the database and backup file with 2-byte lengths, then the option flags.
void TFbService::StartBackup(const QString &ADatabase, const QString &ABackupFile)
{
    std::string spb;
    AddByte(spb, isc_action_svc_backup);
    AddLongString(spb, isc_spb_dbname, LocalPath(ADatabase));
    AddLongString(spb, isc_spb_bkp_file, LocalPath(ABackupFile));
    AddInt32(spb, isc_spb_options, isc_spb_bkp_ignore_limbo);
    Start(spb);
}

void TFbService::StartRestore(const QString &ABackupFile, const QString &ADatabase)
{
    std::string spb;
    AddByte(spb, isc_action_svc_restore);
    AddLongString(spb, isc_spb_bkp_file, LocalPath(ABackupFile));
    AddLongString(spb, isc_spb_dbname, LocalPath(ADatabase));
    // The restore replaces an existing database and fills pages completely instead of leaving free
    // space.
    AddInt32(spb, isc_spb_options, isc_spb_res_replace | isc_spb_res_use_all_space);
    Start(spb);
}

// Asks for one output line with a one-second time-out and returns true while the service may still
// be running. The reply is a list of items: a line item carries a 2-byte length and its text. For
// example, a reply of line, 0, 0, end means the service has ended, and the call returns false.
bool TFbService::Poll()
{
    std::string send;
    AddInt32(send, isc_info_svc_timeout, 1);
    const char request[] = {isc_info_svc_line};
    char result[1024] = {};
    ISC_STATUS_ARRAY st;
    isc_service_query(st, &FSvc, nullptr, (unsigned short)send.size(), send.data(), sizeof request, request,
                      sizeof result, result);
    Check(st, "service failed");
    // A non-verbose service prints nothing; an empty line that is not a time-out means it ended.
    const char *p = result;
    bool more = false;
    while (p < result + sizeof result && *p != isc_info_end) {
        const char item = *p++;
        if (item == isc_info_svc_line) {
            const short len = short(isc_vax_integer(p, 2));
            p += 2 + len;
            if (len > 0)
                more = true;
        } else if (item == isc_info_svc_timeout || item == isc_info_data_not_ready || item == isc_info_truncated) {
            more = true;
        } else {
            break;
        }
    }
    return more;
}

} // namespace fb
