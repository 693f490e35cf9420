#pragma once

#include "rules/rule.hpp"

namespace vesk::rules::rendering {

class Mlr101 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr102 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr103 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr104 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr105 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr106 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr107 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr108 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr109 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr110 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr111 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr112 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr113 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr114 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr115 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr116 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr117 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr118 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr119 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr120 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr121 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr122 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr123 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr124 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr125 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr126 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mlr127 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

}  // namespace vesk::rules::rendering
