#include "server/catalog/views/stored_view_texts.h"

#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/view_definition.h"
#include "server/catalog/views/object_map_walk.h"
#include "server/catalog/views/schema_walk.h"
#include "server/catalog/views/shown_object.h"
#include "server/catalog/views/view_rights.h"

namespace trelun {
namespace {

enum CreateSqlColumn : uint32_t { kObject, kCreateSql, kCharsetClient, kCollationConnection, kCreateSqlColumns = 7 };
enum ViewsColumn : uint32_t {
  kCatalog,
  kSchema,
  kName,
  kDefinition,
  kCheckOption,
  kUpdatable,
  kDefiner,
  kSecurity,
  kViewCharset,
  kViewCollation,
  kViewsColumns
};

constexpr uint32_t kShowViewRight = 0x20000;  // SHOW VIEW
constexpr std::string_view kClientCharset = "utf8";
constexpr std::string_view kConnectionCollation = "utf8_general_ci";

std::string_view NameOf(const ObjectInfo& object) { return ReadTextField(object.m_sObjectName); }

bool IsStoredView(const ObjectInfo& object) {
  return object.m_nObjectType == static_cast<uint8_t>(ObjectKind::View) && object.m_pView != nullptr;
}

void AppendQuotedName(std::string_view name, ViewTextBuilder& text) {
  text.Append("`");
  for (char c : name) text.Append(c == '`' ? std::string_view("``") : std::string_view(&c, 1));
  text.Append("`");
}

}  // namespace

// A column list written when the view was made is shown: the SELECT alone
// would name the columns otherwise, and a dump read back would rename them.
void AppendCreateViewText(const ObjectInfo& view, ViewTextBuilder& text) {
  text.Append("CREATE ALGORITHM=UNDEFINED SQL SECURITY DEFINER VIEW ");
  AppendQuotedName(NameOf(view), text);
  if (ViewColumnListWritten(view.m_pView) && view.m_pFieldInfo != nullptr && view.m_nFieldNum > 0) {
    for (uint32_t k = 0; k < view.m_nFieldNum; ++k) {
      const FieldInfo& field = view.m_pFieldInfo[k];
      text.Append(k == 0 ? " (" : ",");
      AppendQuotedName(ReadTextField(field.m_sFieldName), text);
    }
    text.Append(")");
  }
  text.Append(" AS ");
  text.Append(ViewSelectText(view.m_pView));
}

int32_t FillCreateViewRow(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kCreateSqlColumns) return kInvalidDataType;
  EpochGuard epoch;
  const ObjectInfo* object = nullptr;
  if (int32_t code = FindShownObject(context, object); code != kOk || object == nullptr) return code;
  if (!IsStoredView(*object)) {
    return RefuseView(context, kNotAView, "%.*s", static_cast<int>(NameOf(*object).size()), NameOf(*object).data());
  }
  ViewTextBuilder name(context.pool);
  name.Append(NameOf(*object));
  ViewTextBuilder text(context.pool);
  AppendCreateViewText(*object, text);
  if (!name.ok() || !text.ok()) return kOutOfMemory;
  SetViewText(row.cells[kObject], name.view());
  SetViewText(row.cells[kCreateSql], text.view());
  SetViewText(row.cells[kCharsetClient], kClientCharset);
  SetViewText(row.cells[kCollationConnection], kConnectionCollation);
  return OfferViewRow(scan, row);
}

int32_t FillViewsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kViewsColumns) return kInvalidDataType;
  // A view's text is shown as SHOW CREATE VIEW shows it: with SHOW VIEW.
  const ViewRights rights(context.session, context.accounts);
  return WalkOwnObjects(context, [&](const ObjectInfo& object, const SchemaText& schema) {
    if (!IsStoredView(object)) return kOk;
    SetViewText(row.cells[kCatalog], "def");
    SetViewText(row.cells[kSchema], schema.view());
    SetViewText(row.cells[kName], NameOf(object));
    const bool shown = rights.HoldsOnObject(object.m_nDatabaseNo, object.m_nObjectID, kShowViewRight);
    SetViewText(row.cells[kDefinition], shown ? ViewSelectText(object.m_pView) : std::string_view());
    SetViewText(row.cells[kCheckOption], "NONE");
    SetViewText(row.cells[kUpdatable], "NO");
    SetViewText(row.cells[kDefiner], "");
    SetViewText(row.cells[kSecurity], "DEFINER");
    SetViewText(row.cells[kViewCharset], kClientCharset);
    SetViewText(row.cells[kViewCollation], kConnectionCollation);
    return OfferViewRow(scan, row);
  });
}

}  // namespace trelun
