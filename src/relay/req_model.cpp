#include "relay/req_model.h"

#include <nlohmann/json.hpp>

namespace zevo {
namespace {

// Follows the nesting and stops at the first value of a top-level "model".
class ModelReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> model;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (at_model()) model = std::move(text);
    return value();
  }
  bool start_object(std::size_t) override {
    if (at_model()) return false;
    ++depth_;
    return true;
  }
  bool end_object() override { return --depth_ > 0; }
  bool start_array(std::size_t) override {
    if (depth_ == 0 || at_model()) return false;  // not an object, or a model that is no string
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    model_next_ = depth_ == 1 && name == "model";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  bool model_next_ = false;

  bool at_model() const { return depth_ == 1 && model_next_; }
  // A scalar ends the pass when it was the model, or the whole text.
  bool value() { return depth_ > 0 && !at_model(); }
};

}  // namespace

std::optional<std::string> request_model(std::string_view body) {
  ModelReader reader;
  nlohmann::json::sax_parse(body.begin(), body.end(), &reader);
  return std::move(reader.model);
}

}  // namespace zevo
