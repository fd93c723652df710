#pragma once

// A thin RAII layer over the Firebird C API (ibase.h). Every failure throws EFbError with the
// server's own message text; nothing here catches.

#include "data/DbError.h"

#include <QByteArray>
#include <QString>

#include <ibase.h>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace fb {

class EFbError : public EDbError
{
public:
    EFbError(const std::string &AMessage, long ASqlCode = 0, ISC_STATUS AGdsCode = 0, bool AIoFault = false,
             bool AOutcomeUnknown = false)
        : EDbError(AMessage, AOutcomeUnknown), SqlCode(ASqlCode), GdsCode(AGdsCode), IoFault(AIoFault)
    {
    }
    long SqlCode;
    ISC_STATUS GdsCode;
    // The engine reported an error of its own file input or output: what it did before is not
    // known from here (a commit may be in its cache, written later).
    bool IoFault = false;
};

// Throws EFbError when the status vector carries an error; AWhat prefixes the message.
void Check(const ISC_STATUS *AStatus, const char *AWhat);
std::string StatusText(const ISC_STATUS *AStatus);

// Lock files go to /tmp/firebird unless FIREBIRD_LOCK names another folder. The engine reads the
// variable once, at its first use in the process, so this must run before any other call here.
// Creates the folder. Returns false when it could not be created.
bool SetLockFolder(const QString &AFolder);

// Empty when the embedded engine plugin can be found, otherwise a sentence for the user naming the
// missing file and the package that carries it.
QString EngineProblem();

// Every value travelling through a statement: NULL, an integer of any width, or bytes (blobs and
// character columns).
using TFbValue = std::variant<std::monostate, qint64, QByteArray>;

class TFbDatabase
{
public:
    TFbDatabase() = default;
    ~TFbDatabase();
    TFbDatabase(const TFbDatabase &) = delete;
    TFbDatabase &operator=(const TFbDatabase &) = delete;

    // Local file only: the engine runs inside this process, never through a network provider.
    void Attach(const QString &APath);
    void Create(const QString &APath, int APageSize, int ADialect);
    // Commits what is pending and detaches; never throws.
    void Close() noexcept;
    bool Connected() const { return FDb != 0; }

    // One read-committed transaction for everything; statements commit it with retained context.
    void StartTransaction();
    void CommitRetaining();
    bool InTransaction() const { return FTr != 0; }

    isc_db_handle *Handle() { return &FDb; }
    isc_tr_handle *Transaction() { return &FTr; }

    // Inside a batch the statements share one commit, made when the outermost batch ends (see
    // TFbBatch); outside, every statement commits at once.
    void BeginBatch() { ++FBatch; }
    void EndBatch();
    // Leaving the outermost batch by an exception undoes its statements: a batch is all or nothing.
    void AbandonBatch() noexcept;
    // Rolls the transaction back, never committing it, even when the rollback fails.
    void DropTransaction() noexcept;
    // DropTransaction, then detaches (a connection with a transaction the engine could not end
    // stays attached); never throws.
    void Drop() noexcept;
    bool InBatch() const { return FBatch > 0; }

    // Steps are the statements run and the commits made on this connection, counted from 1.
    // A fault makes step AStep from now on throw instead of running, as a full disk or a lost lock
    // would (0: no fault). The hook is called before every step with its number and kind, for tests
    // that stop the process between two steps.
    enum TStepKind
    {
        skStatement,
        skCommit,
    };
    // How the step fails: refused before it runs; refused with an I/O error; or, for a commit, made
    // and then reported as an I/O error (as an engine that wrote its cache later would).
    enum TFault
    {
        sfRefused,
        sfIoError,
        sfIoErrorAfterCommit,
    };
    using TStepHook = std::function<void(int AStep, TStepKind AKind)>;
    // AStep NextCommit: the next commit, whatever its number.
    static constexpr int NextCommit = -1;
    void FailStep(int AStep, TFault AFault = sfRefused);
    // A commit reported with an I/O error: ASettle decides from the file whether it is stored after
    // all (true: the commit counts as made); false, or not set, and the error stands. ASettle may
    // throw an error that says more.
    using TSettle = std::function<bool(const EFbError &AError)>;
    void SetSettle(TSettle ASettle) { FSettle = std::move(ASettle); }
    // Every statement is refused with AReason before it runs until it is cleared (empty).
    void SetBlocked(const std::string &AReason) { FBlocked = AReason; }
    void ThrowIfBlocked() const;
    void SetStepHook(TStepHook AHook) { FStepHook = std::move(AHook); }
    // Called by the statements before they run.
    void Step(TStepKind AKind);

private:
    isc_db_handle FDb = 0;
    isc_tr_handle FTr = 0;
    int FBatch = 0;
    int FStep = 0;
    int FFailAt = 0;
    TFault FFault = sfRefused;
    bool FIoErrorAfterCommit = false;
    TSettle FSettle;
    bool FSettling = false;
    std::string FBlocked;
    TStepHook FStepHook;
};

// Groups the statements of a load or save into one commit: with synchronous writes, a commit per
// row would make saving thousands of rows take many seconds. A batch left by an exception is rolled
// back, so a failure half-way never leaves half of it stored.
class TFbBatch
{
public:
    explicit TFbBatch(TFbDatabase &ADb) : FDb(ADb) { FDb.BeginBatch(); }
    // Ending the batch commits, and a failed commit throws (after rolling back).
    ~TFbBatch() noexcept(false)
    {
        if (std::uncaught_exceptions() == FExceptions)
            FDb.EndBatch();
        else
            FDb.AbandonBatch();
    }
    TFbBatch(const TFbBatch &) = delete;
    TFbBatch &operator=(const TFbBatch &) = delete;

private:
    TFbDatabase &FDb;
    int FExceptions = std::uncaught_exceptions();
};

// One prepared statement. Parameters are written ":NAME" in the text and bound by name; the text is
// never combined with outside input.
class TFbStatement
{
public:
    struct TResult
    {
        std::vector<std::string> Columns;
        std::vector<std::vector<TFbValue>> Rows;
        int Column(const char *AName) const; // -1 when absent
        bool IsNull(size_t ARow, const char *AName) const;
        qint64 Int(size_t ARow, const char *AName, qint64 ADefault = 0) const;
        QByteArray Bytes(size_t ARow, const char *AName) const;
    };

    TFbStatement(TFbDatabase &ADb, const std::string &ASql);
    ~TFbStatement();
    TFbStatement(const TFbStatement &) = delete;
    TFbStatement &operator=(const TFbStatement &) = delete;

    void Clear(); // all parameters back to NULL
    void Bind(const char *AName, qint64 AValue);
    void Bind(const char *AName, const QByteArray &AValue);
    void BindNull(const char *AName);

    // Runs the statement, reads every row (select) or the single output row (execute procedure,
    // insert ... returning), then commits with retained context.
    TResult Execute();

    const std::vector<std::string> &ParamNames() const { return FParamNames; }

private:
    struct TSqlda;
    size_t ParamIndex(const char *AName) const;
    void Describe();
    void FillInput();
    std::vector<TFbValue> ReadRow();
    QByteArray ReadBlob(const ISC_QUAD &AId);
    ISC_QUAD WriteBlob(const QByteArray &AData);

    TFbDatabase &FDb;
    isc_stmt_handle FStmt = 0;
    int FType = 0;
    std::vector<std::string> FParamNames;
    std::vector<TFbValue> FParams;
    std::unique_ptr<TSqlda> FIn;
    std::unique_ptr<TSqlda> FOut;
};

// Runs a statement without parameters, such as DDL, and commits with retained context.
void ExecImmediate(TFbDatabase &ADb, const std::string &ASql);

// One named parameter of ExecSql: an integer, bytes, or NULL (ANull).
struct TFbParam
{
    TFbParam(const char *AName, qint64 AValue) : Name(AName), IsInt(true), Int(AValue) {}
    TFbParam(const char *AName, const QByteArray &AValue) : Name(AName), Bytes(AValue) {}
    static TFbParam Null(const char *AName)
    {
        TFbParam p(AName, QByteArray());
        p.IsNull = true;
        return p;
    }
    const char *Name;
    bool IsInt = false;
    bool IsNull = false;
    qint64 Int = 0;
    QByteArray Bytes;
};

// Convenience for one-off statements.
TFbStatement::TResult ExecSql(TFbDatabase &ADb, const std::string &ASql, std::initializer_list<TFbParam> AParams = {});

// The local service manager, for backup and restore.
class TFbService
{
public:
    TFbService() = default;
    ~TFbService();
    TFbService(const TFbService &) = delete;
    TFbService &operator=(const TFbService &) = delete;

    void Attach();
    void Detach() noexcept;
    bool Active() const { return FSvc != 0; }

    void StartBackup(const QString &ADatabase, const QString &ABackupFile);
    void StartRestore(const QString &ABackupFile, const QString &ADatabase);
    // Waits at most about a second for the service; false once it has finished. A service error
    // throws.
    bool Poll();

private:
    void Start(const std::string &ASpb);
    isc_svc_handle FSvc = 0;
};

} // namespace fb
