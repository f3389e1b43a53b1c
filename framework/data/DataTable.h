#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/KorvaneDataSegment.h"
#include "framework/core/KorvaneException.h"
#include "framework/core/Type.h"
#include "framework/core/TypeNamePair.h"
#include "framework/core/Utility.h"
#include "framework/data/IdIndex.h"
#include "framework/data/Wrap.h"

namespace Korvane::DataTable {

class DataTableManager;
struct DataRowTypes;

// A row of a data table, written by the gameplay code. A row class declares
// KORVANE_CLASS, lists IDataRow in its KORVANE_DEFINE_CLASS and has a public
// parameterless constructor: the table makes every row itself.
class IDataRow : public virtual Object {
    KORVANE_INTERFACE(IDataRow)
public:
    // Must not change while the row is stored.
    virtual int32_t Id() const = 0;
    // Fills the row from its slice of the file; `dataTableUserData` is what
    // the helper hands every row of the table (the binary form's string table).
    virtual bool ParseDataRow(const KorvaneDataSegment& dataRowSegment,
                              const std::any& dataTableUserData) = 0;
};

// What every table is, whatever its row class.
class DataTableBase {
public:
    DataTableBase() = default;
    explicit DataTableBase(std::string_view name) : m_Name(name) {}
    DataTableBase(const DataTableBase&) = delete;
    DataTableBase& operator=(const DataTableBase&) = delete;
    virtual ~DataTableBase() = default;

    virtual const std::string& Name() const { return m_Name; }
    // The row class's full name, with "." and the name when there is one.
    virtual std::string FullName() const { return TypeNamePair(&Type(), m_Name).ToString(); }
    virtual const ::Korvane::Type& Type() const = 0;
    virtual int32_t Count() const = 0;
    virtual bool AddDataRow(const KorvaneDataSegment& dataRowSegment, const std::any& dataTableUserData) = 0;

protected:
    friend class DataTableManager;
    // Room for `count` more rows, before a fill.
    virtual void Reserve(size_t count) = 0;
    // AddDataRow for each segment in order, stopping at the first that fails
    // (false) or throws.
    virtual bool AddDataRows(std::span<const KorvaneDataSegment> dataRowSegments,
                             const std::any& dataTableUserData) = 0;
    // Empties the table for good: only the module calls it.
    virtual void Shutdown() = 0;

private:
    std::string m_Name;
};

// The typed view of a table through which the gameplay code reads rows.
// Rows are shared: a query hands out references to the table's own rows.
// Enumerating (range for) yields the rows in the order they were added.
template <class T>
class IDataTable {
public:
    using Row = std::shared_ptr<T>;
    using Condition = std::function<bool(const T&)>;
    // Negative when the first row goes first, 0 when equal, positive else.
    using Comparison = std::function<int32_t(const T&, const T&)>;
    using Results = std::vector<Row>;

    virtual ~IDataTable() = default;

    virtual const std::string& Name() const = 0;
    virtual std::string FullName() const = 0;
    virtual const ::Korvane::Type& Type() const = 0;
    virtual int32_t Count() const = 0;
    virtual Row Item(int32_t id) const = 0;
    Row operator[](int32_t id) const { return Item(id); }
    virtual Row MinIdDataRow() const = 0;
    virtual Row MaxIdDataRow() const = 0;
    virtual bool HasDataRow(int32_t id) const = 0;
    virtual bool HasDataRow(const Condition& condition) const = 0;
    virtual Row GetDataRow(int32_t id) const = 0;
    virtual Row GetDataRow(const Condition& condition) const = 0;
    virtual Results GetDataRows(const Condition& condition) const = 0;
    virtual void GetDataRows(const Condition& condition, Results* results) const = 0;
    virtual Results GetDataRows(const Comparison& comparison) const = 0;
    virtual void GetDataRows(const Comparison& comparison, Results* results) const = 0;
    virtual Results GetDataRows(const Condition& condition, const Comparison& comparison) const = 0;
    virtual void GetDataRows(const Condition& condition, const Comparison& comparison,
                             Results* results) const = 0;
    virtual Results GetAllDataRows() const = 0;
    virtual void GetAllDataRows(Results* results) const = 0;
    virtual bool AddDataRow(const KorvaneDataSegment& dataRowSegment, const std::any& dataTableUserData) = 0;
    virtual bool RemoveDataRow(int32_t id) = 0;
    virtual void RemoveAllDataRows() = 0;

    // Fails with InvalidOperationError at the next step after the rows
    // changed under it.
    class Iterator {
    public:
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        const Row& operator*() const { return m_Current; }
        const Row* operator->() const { return &m_Current; }
        Iterator& operator++() {
            m_Table->NextRow(m_Slot, m_Version, m_Current);
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_Current == other.m_Current; }

    private:
        friend class IDataTable;
        const IDataTable* m_Table = nullptr;
        size_t m_Slot = 0;
        uint64_t m_Version = 0;
        Row m_Current;
    };
    Iterator begin() const {
        Iterator it;
        it.m_Table = this;
        it.m_Version = WalkVersion();
        NextRow(it.m_Slot, it.m_Version, it.m_Current);
        return it;
    }
    Iterator end() const { return Iterator(); }

protected:
    virtual uint64_t WalkVersion() const = 0;
    // The row at or after `slot` (advancing it past), or an empty row at the end.
    virtual void NextRow(size_t& slot, uint64_t version, Row& row) const = 0;
};

namespace Detail {
[[noreturn]] void ThrowRowsChanged();
// A stable merge sort that stays inside the array whatever the comparison
// answers: a user's comparison need not be consistent.
template <class Row, class Less>
void StableSort(std::vector<Row>& rows, Less less) {
    const size_t n = rows.size();
    constexpr size_t run = 16;
    for (size_t begin = 0; begin < n; begin += run) {
        const size_t end = std::min(n, begin + run);
        for (size_t i = begin + 1; i < end; ++i) {
            for (size_t j = i; j > begin && less(rows[j], rows[j - 1]); --j) std::swap(rows[j], rows[j - 1]);
        }
    }
    if (n <= run) return;
    std::vector<Row> buffer(n);
    for (size_t width = run; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            const size_t mid = std::min(n, left + width), right = std::min(n, left + 2 * width);
            size_t i = left, j = mid, k = left;
            while (i < mid && j < right)
                buffer[k++] = std::move(less(rows[j], rows[i]) ? rows[j++] : rows[i++]);
            while (i < mid) buffer[k++] = std::move(rows[i++]);
            while (j < right) buffer[k++] = std::move(rows[j++]);
        }
        rows.swap(buffer);
    }
}
}  // namespace Detail

// The one table class. Only the data-table module makes tables.
template <class T>
class DataTable final : public DataTableBase, public IDataTable<T> {
    static_assert(std::is_base_of_v<IDataRow, T>, "a row class implements IDataRow");

public:
    using typename IDataTable<T>::Row;
    using typename IDataTable<T>::Condition;
    using typename IDataTable<T>::Comparison;
    using typename IDataTable<T>::Results;

    const std::string& Name() const override { return DataTableBase::Name(); }
    std::string FullName() const override { return DataTableBase::FullName(); }
    const ::Korvane::Type& Type() const override { return T::StaticType(); }
    int32_t Count() const override { return static_cast<int32_t>(m_DataSet.size()); }

    Row Item(int32_t id) const override { return GetDataRow(id); }
    Row MinIdDataRow() const override { return RowAt(m_MinSlot); }
    Row MaxIdDataRow() const override { return RowAt(m_MaxSlot); }

    bool HasDataRow(int32_t id) const override { return m_DataSet.Find(id) != Detail::IdIndex::None; }
    bool HasDataRow(const Condition& condition) const override { return GetDataRow(condition) != nullptr; }
    Row GetDataRow(int32_t id) const override { return RowAt(m_DataSet.Find(id)); }
    Row GetDataRow(const Condition& condition) const override {
        CheckCondition(condition);
        Row found;
        Walk([&](const Row& row) {
            if (!condition(*row)) return true;
            found = row;
            return false;
        });
        return found;
    }

    Results GetDataRows(const Condition& condition) const override {
        CheckCondition(condition);
        Results results;
        Collect(condition, results);
        return results;
    }
    void GetDataRows(const Condition& condition, Results* results) const override {
        CheckCondition(condition);
        CheckResults(results);
        results->clear();
        Collect(condition, *results);
    }
    Results GetDataRows(const Comparison& comparison) const override {
        CheckComparison(comparison);
        Results results = GetAllDataRows();
        Sort(results, comparison);
        return results;
    }
    void GetDataRows(const Comparison& comparison, Results* results) const override {
        CheckComparison(comparison);
        CheckResults(results);
        GetAllDataRows(results);
        Sort(*results, comparison);
    }
    Results GetDataRows(const Condition& condition, const Comparison& comparison) const override {
        CheckCondition(condition);
        CheckComparison(comparison);
        Results results;
        Collect(condition, results);
        Sort(results, comparison);
        return results;
    }
    void GetDataRows(const Condition& condition, const Comparison& comparison,
                     Results* results) const override {
        CheckCondition(condition);
        CheckComparison(comparison);
        CheckResults(results);
        results->clear();
        Collect(condition, *results);
        Sort(*results, comparison);
    }
    Results GetAllDataRows() const override {
        Results results;
        results.reserve(m_DataSet.size());
        for (const Row& row : m_Slots)
            if (row) results.push_back(row);
        return results;
    }
    void GetAllDataRows(Results* results) const override {
        CheckResults(results);
        results->clear();
        results->reserve(m_DataSet.size());
        for (const Row& row : m_Slots)
            if (row) results->push_back(row);
    }

    bool AddDataRow(const KorvaneDataSegment& dataRowSegment, const std::any& dataTableUserData) override {
        return AddOne(dataRowSegment, dataTableUserData);
    }

    bool RemoveDataRow(int32_t id) override {
        const uint32_t index = m_DataSet.Erase(id);
        if (index == Detail::IdIndex::None) return false;
        m_Slots[index].reset();
        // The next add reuses the slot; with no memory left to note it, it
        // just stays empty, so a removal never fails.
        try {
            m_Free.push_back(index);
        } catch (const std::bad_alloc&) {
        }
        ++m_Version;
        if (index == m_MinSlot || index == m_MaxSlot) {
            m_MinSlot = m_MaxSlot = Detail::IdIndex::None;
            m_DataSet.ForEach([this](int32_t storedId, uint32_t slot) { UpdateMinMax(storedId, slot); });
        }
        return true;
    }

    void RemoveAllDataRows() override {
        m_DataSet.Clear();
        m_Slots.clear();
        m_Free.clear();
        m_MinSlot = m_MaxSlot = Detail::IdIndex::None;
        ++m_Version;
    }

protected:
    // Forgets the rows and, so that a holder of a shut-down table sees none,
    // the minimum and maximum rows too.
    void Shutdown() override { RemoveAllDataRows(); }
    void Reserve(size_t count) override {
        m_DataSet.Reserve(m_DataSet.size() + count);
        m_Slots.reserve(m_Slots.size() + count);
    }
    // The module's fill: one call for the whole table rather than one
    // virtual call per row.
    bool AddDataRows(std::span<const KorvaneDataSegment> dataRowSegments,
                     const std::any& dataTableUserData) override {
        // One wrap for the whole loop: an exception ends it just as it ends
        // a single add, with the same message.
        return RunWrapped(
            [&] {
                for (const KorvaneDataSegment& segment : dataRowSegments) {
                    auto row = std::make_shared<T>();
                    if (!row->ParseDataRow(segment, dataTableUserData)) return false;
                    if (!m_Free.empty() || m_Slots.size() == m_Slots.capacity()) {
                        InternalAddDataRow(std::move(row));
                        continue;
                    }
                    // A fresh table with room made: the row goes at the end.
                    const int32_t id = row->Id();
                    const auto index = static_cast<uint32_t>(m_Slots.size());
                    if (!m_DataSet.TryInsert(id, index)) ThrowRepeated(id);
                    m_Slots.push_back(std::move(row));
                    ++m_Version;
                    UpdateMinMax(id, index);
                }
                return true;
            },
            [&](const std::string& error) { return ParseFailure(error); });
    }

    uint64_t WalkVersion() const override { return m_Version; }
    void NextRow(size_t& slot, uint64_t version, Row& row) const override {
        if (version != m_Version) Detail::ThrowRowsChanged();
        while (slot < m_Slots.size()) {
            if (const Row& candidate = m_Slots[slot++]) {
                row = candidate;
                return;
            }
        }
        row.reset();
    }

private:
    friend struct DataRowTypes;

    explicit DataTable(std::string_view name) : DataTableBase(name) {}

    bool AddOne(const KorvaneDataSegment& dataRowSegment, const std::any& dataTableUserData) {
        return RunWrapped(
            [&] {
                auto row = std::make_shared<T>();
                if (!row->ParseDataRow(dataRowSegment, dataTableUserData)) return false;
                InternalAddDataRow(std::move(row));
                return true;
            },
            [&](const std::string& error) { return ParseFailure(error); });
    }
    [[noreturn]] __attribute__((noinline, cold)) void ThrowRepeated(int32_t id) const {
        throw KorvaneException(
            Utility::Text::Format("Already exist '{0}' in data table '{1}'.", id, FullName()));
    }
    std::string ParseFailure(const std::string& error) const {
        return Utility::Text::Format("Can not parse data table '{0}' with exception '{1}'.", FullName(),
                                     error);
    }

    static void CheckCondition(const Condition& condition) {
        if (!condition) throw KorvaneException("Condition is invalid.");
    }
    static void CheckComparison(const Comparison& comparison) {
        if (!comparison) throw KorvaneException("Comparison is invalid.");
    }
    static void CheckResults(const Results* results) {
        if (!results) throw KorvaneException("Results is invalid.");
    }

    // Calls visit(row) for every row in row order until it answers false.
    // The row is held for the call, so a visit that removes it is safe; a
    // visit that changes the rows makes the next step fail.
    template <class Visit>
    void Walk(Visit&& visit) const {
        const uint64_t version = m_Version;
        for (size_t i = 0;; ++i) {
            if (version != m_Version) Detail::ThrowRowsChanged();
            if (i >= m_Slots.size()) return;
            if (!m_Slots[i]) continue;
            const Row row = m_Slots[i];
            if (!visit(row)) return;
        }
    }
    void Collect(const Condition& condition, Results& results) const {
        Walk([&](const Row& row) {
            if (condition(*row)) results.push_back(row);
            return true;
        });
    }
    static void Sort(Results& results, const Comparison& comparison) {
        Detail::StableSort(results, [&](const Row& a, const Row& b) { return comparison(*a, *b) < 0; });
    }

    Row RowAt(uint32_t slot) const { return slot == Detail::IdIndex::None ? nullptr : m_Slots[slot]; }

    void InternalAddDataRow(Row&& row) {
        const int32_t id = row->Id();
        const bool reused = !m_Free.empty();
        // Room first, so that a failed add leaves the table as it was.
        if (!reused && m_Slots.size() == m_Slots.capacity())
            m_Slots.reserve(std::max<size_t>(8, 2 * m_Slots.capacity()));
        const uint32_t index = reused ? m_Free.back() : static_cast<uint32_t>(m_Slots.size());
        // One probe both finds a stored id and places a new one.
        if (!m_DataSet.TryInsert(id, index)) ThrowRepeated(id);
        if (reused) {
            m_Free.pop_back();
            m_Slots[index] = std::move(row);
        } else {
            m_Slots.push_back(std::move(row));
        }
        ++m_Version;
        UpdateMinMax(id, index);
    }
    // The minimum and maximum rows are kept as slots, with their ids.
    void UpdateMinMax(int32_t id, uint32_t index) noexcept {
        if (m_MinSlot == Detail::IdIndex::None || id < m_MinId) {
            m_MinSlot = index;
            m_MinId = id;
        }
        if (m_MaxSlot == Detail::IdIndex::None || id > m_MaxId) {
            m_MaxSlot = index;
            m_MaxId = id;
        }
    }

    Detail::IdIndex m_DataSet;
    // A row per slot; an empty one is a freed slot, reused last freed first.
    std::vector<Row> m_Slots;
    std::vector<uint32_t> m_Free;
    uint32_t m_MinSlot = Detail::IdIndex::None;
    uint32_t m_MaxSlot = Detail::IdIndex::None;
    int32_t m_MinId = 0;
    int32_t m_MaxId = 0;
    uint64_t m_Version = 0;
};

// How the module makes a table of a row class known only at run time: every
// row class that a typed operation of the module has seen, or that was
// registered with Register<T>(), can be made from its type descriptor.
struct DataRowTypes {
    using Factory = std::shared_ptr<DataTableBase> (*)(std::string_view name);

    template <class T>
    static void Register() {
        static const bool registered = (Add(T::StaticType(), &Make<T>), true);
        static_cast<void>(registered);
    }
    // Null for a class that was never registered.
    static Factory Find(const ::Korvane::Type& dataRowType);

private:
    template <class T>
    static std::shared_ptr<DataTableBase> Make(std::string_view name) {
        return std::shared_ptr<DataTable<T>>(new DataTable<T>(name));
    }
    static void Add(const ::Korvane::Type& dataRowType, Factory factory);
};

}  // namespace Korvane::DataTable
