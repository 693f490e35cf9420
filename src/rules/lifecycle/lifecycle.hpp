#pragma once

#include "rules/rule.hpp"

namespace vesk::rules::lifecycle {

class Mlc101 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc102 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc103 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc104 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc105 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc106 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc107 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc108 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc109 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc110 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc111 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc112 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc113 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc114 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc115 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc116 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc117 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc118 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc119 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc120 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc121 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc122 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc123 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc124 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc125 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc126 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc127 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc128 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlc129 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

}  // namespace vesk::rules::lifecycle
