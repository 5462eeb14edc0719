// The responder's view of the EFB aerodrome knowledge store.

#include <avrel/core/app/efb_link_share.hpp>

#include <string>
#include <vector>

namespace avrel::core {
namespace {

class KnowledgeShare final : public responder::EfbLinkShare {
 public:
  explicit KnowledgeShare(efb_knowledge::SharedStore store) : store_(std::move(store)) {}
  std::optional<std::string> uncontrolled_source(std::string_view ident) const override {
    return efb_knowledge::uncontrolled_source(store_, {std::string(ident)});
  }

 private:
  efb_knowledge::SharedStore store_;
};

}  // namespace

std::shared_ptr<responder::EfbLinkShare> make_efb_link_share(efb_knowledge::SharedStore store) {
  if (!store) return nullptr;
  return std::make_shared<KnowledgeShare>(std::move(store));
}

}  // namespace avrel::core
