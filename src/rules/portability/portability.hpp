#pragma once

#include "rules/rule.hpp"

namespace vesk::rules::portability {

class Mld301 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mld302 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mld303 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mld304 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mld305 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mld306 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

class Mld307 final : public Rule {
 public:
  const RuleMetadata& metadata() const override;
  std::vector<Diagnostic> check(const RuleContext& context) const override;
};

}  // namespace vesk::rules::portability
