#include "decide/cmake_script.h"

namespace fenu::decide {

std::string cmake_bracket(std::string_view value) {
  // Neither within the value nor begun at its end ("tag]=" and "]=]"
  // would close at the "]=" of the value).
  std::string equals = "=";
  while (value.find("]" + equals + "]") != std::string_view::npos || value.ends_with("]" + equals))
    equals += "=";
  // CMake drops a newline just after the opening bracket: this one, so that
  // a value's own first character stays.
  return "[" + equals + "[\n" + std::string(value) + "]" + equals + "]";
}

std::string product_script(const std::expected<Product, Refusal>& decided) {
  if (!decided) {
    const Refusal& refusal = decided.error();
    if (refusal.settings.empty())
      return "message(FATAL_ERROR " + cmake_bracket(refusal.text) + ")\n";
    std::string settings;
    for (const std::string& setting : refusal.settings) {
      settings += (settings.empty() ? "" : ";") + setting;
    }
    return "fenu_refuse(" + cmake_bracket(settings) + " " + cmake_bracket(refusal.text) + ")\n";
  }
  const Product& p = *decided;
  std::string script;
  for (const auto& [name, value] :
       {std::pair<std::string_view, const std::string&>{"FENU_NAME", p.name},
        {"FENU_PROGRAM", p.program},
        {"FENU_VERSION", p.version},
        {"fenu_description", p.description},
        {"fenu_tag", p.tag},
        {"fenu_tag_version", p.tag_version},
        {"fenu_manual_tag", p.manual_tag},
        {"FENU_PAYLOAD_MTIME", p.members_time},
        {"fenu_manual_time", p.manual_time}}) {
    script += "set(" + std::string(name) + " " + cmake_bracket(value) + ")\n";
  }
  for (const Said& said : p.said) {
    script += std::string("message(") + (said.warning ? "WARNING " : "STATUS ") +
              cmake_bracket(said.text) + ")\n";
  }
  return script;
}

}  // namespace fenu::decide
