// A form design that lacks what the host's responses rely on (a table frame linked to the
// master, fields to stand on) is refused when the form opens, with a message.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "host/form/form.h"
#include "layout/invoice_layout.h"
#include "tests/support/invoice_form.h"

namespace host::form {
namespace {

// Removes every object called `name` from the tree below `spec`.
void removeObject(ObjectSpec& spec, const std::string& name) {
  std::erase_if(spec.children, [&](const ObjectSpec& c) { return c.name == name; });
  for (ObjectSpec& child : spec.children) removeObject(child, name);
}

TEST(FormDesignTest, ADesignWithoutTableFrameOrFieldsIsRefusedWhenTheFormOpens) {
  testsupport::TempDir dir;
  testsupport::installInvoiceTables(dir.path(), /*demo=*/true);
  struct Case {
    const char* what;
    std::function<void(FormSpec&)> spoil;
  };
  const Case cases[] = {
      {"no link to a table frame", [](FormSpec& s) { s.links.clear(); }},
      {"a link without fields", [](FormSpec& s) { s.links.front().masterFields.clear(); }},
      {"no table frame object", [](FormSpec& s) { removeObject(s.form, "Detail"); }},
      {"no master object", [](FormSpec& s) { removeObject(s.form, "Master"); }},
      {"no fields at all", [](FormSpec& s) { s.tabOrder.clear(); }},
      {"no fields in the table frame",
       [](FormSpec& s) {
         s.tabOrder = {"Master.Name", "Master.Amount", "Master.Date"};
       }},
      {"no fields in the master", [](FormSpec& s) { s.tabOrder = {"Detail.Quantity"}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormSpec spec = layout::invoiceFormSpec();
    c.spoil(spec);
    clerk::Clerk user(dir.path(), dir.sub("private"), "alice", clerk::ClerkSetup::sessionOnly());
    Form form(spec, user.session(), user.env(), user.dialogs());
    const Status s = form.openEditor(RegionalSettings::fixedForScripts());
    EXPECT_FALSE(s.isOk());
    EXPECT_EQ(s.code(), kNoSuchObject);
    EXPECT_NE(s.message().find("The form"), std::string::npos) << s.message();
  }
  // The design as it is opens.
  clerk::Clerk user(dir.path(), dir.sub("private"), "alice", clerk::ClerkSetup::sessionOnly());
  Form form(layout::invoiceFormSpec(), user.session(), user.env(), user.dialogs());
  EXPECT_TRUE(form.openEditor(RegionalSettings::fixedForScripts()).isOk());
}

}  // namespace
}  // namespace host::form
