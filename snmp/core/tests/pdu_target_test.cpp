/*
 * Exercises PDUs, variable bindings, packets and targets through their interfaces. PDU tests build
 * their input with pdu_with_texts, then take out, copy or compare the bindings. Pointers returned
 * by take and detach calls belong to the test, which releases them or hands them on, while those
 * from plain accessors stay with their owner. Targets are reached through the common interface and
 * through their concrete class, with FakeAddress as the network address.
 */
#include "test_support.h"

namespace {

using Pdu = CPmcAutoPtr<IPmsPdu>;

// The bindings share one OID, so the tests tell them apart by value and position. The new OID and
// value are handed to add and not released here.
Pdu pdu_with_texts(std::initializer_list<const char*> texts) {
  Pdu pdu(pms_create_pdu(nullptr));
  pdu->set_type(PMS_PDU_RESPONSE);
  // The fatal ASSERT macros return void, so a function that returns a Pdu has to use EXPECT_EQ.
  for (const char* t : texts)
    EXPECT_EQ(pdu->add(make_oid("1.3.6.1.2.1.1.5.0"), pms_create_value_from_text(t, PMS_ASN_OCTET_STRING, nullptr)), PMC_S_OK);
  return pdu;
}

TEST(PmsPdu, NewPduHasNoTypeAndNoBindings) {
  long code = -1;
  Pdu pdu(pms_create_pdu(&code));
  EXPECT_EQ(code, PMC_S_OK);
  EXPECT_EQ(pdu->type(), PMS_PDU_NONE);
  EXPECT_EQ(pdu->error_status(), -1);
  EXPECT_EQ(pdu->bindings(), nullptr);
  // The dummy pointers are not dereferenced. They show that take_first writes null to both outputs
  // when there is nothing to take, and that this counts as success.
  IPmsOid* oid = reinterpret_cast<IPmsOid*>(1);
  IPmsValue* value = reinterpret_cast<IPmsValue*>(1);
  EXPECT_EQ(pdu->take_first(&oid, &value), PMC_S_OK);
  EXPECT_EQ(oid, nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(pdu->pop_front(), nullptr);
  EXPECT_FALSE(pdu->equals(pdu.get()));  // a PDU of no type equals nothing
}

TEST(PmsPdu, TakeFirstHandsOutTheValuesInOrder) {
  Pdu pdu = pdu_with_texts({"first", "second"});
  IPmsValue* value = nullptr;
  // The OID output may be null. The value now belongs to the test, hence the release before the
  // variable is used again.
  ASSERT_EQ(pdu->take_first(nullptr, &value), PMC_S_OK);
  EXPECT_EQ(text_of(value), "first");
  value->release();
  ASSERT_EQ(pdu->take_first(nullptr, &value), PMC_S_OK);
  EXPECT_EQ(text_of(value), "second");
  value->release();
  // Both bindings are gone, so the call succeeds and replaces the stale pointer to the released
  // value with null.
  ASSERT_EQ(pdu->take_first(nullptr, &value), PMC_S_OK);
  EXPECT_EQ(value, nullptr);
}

TEST(PmsPdu, BindingWithoutValueHoldsNull) {
  CPmcAutoPtr<IPmsVarBind> binding(pms_create_var_bind(nullptr));
  // A missing value is stored as a value object of type PMS_ASN_NULL, so value() can be used
  // without a null check after set.
  ASSERT_EQ(binding->set(make_oid("1.3"), nullptr), PMC_S_OK);
  ASSERT_NE(binding->value(), nullptr);
  EXPECT_EQ(binding->value()->type(), PMS_ASN_NULL);
  IPmsOid* oid = nullptr;
  // detach empties both members although just the OID is asked for. The OID is then released by
  // the test.
  binding->detach(&oid, nullptr);
  EXPECT_EQ(binding->oid(), nullptr);
  EXPECT_EQ(binding->value(), nullptr);
  EXPECT_EQ(oid_text(oid), "1.3");
  pms_release_oid(oid);
  CPmcAutoPtr<IPmsVarBindList> list(pms_create_var_bind_list(nullptr));
  EXPECT_EQ(list->add(nullptr, nullptr), PMC_E_INVALIDARG);
  EXPECT_EQ(list->add_binding(nullptr), PMC_E_INVALIDARG);
  EXPECT_EQ(list->remove_at(0, nullptr), PMC_E_INVALIDARG);
}

TEST(PmsPdu, ClonedBindingsStartWithoutStatus) {
  Pdu pdu = pdu_with_texts({"x"});
  // The binding stays owned by the list, so it is held as a plain pointer.
  IPmsVarBind* original = pdu->bindings()->at(0);
  original->set_status(2);
  // clone takes over the OID and value but sets the status to 0. Since equals compares the status
  // too, 0 against 2 differs until the copy gets the same status.
  CPmcAutoPtr<IPmsVarBind> copy(original->clone(nullptr));
  EXPECT_EQ(copy->status(), 0);
  EXPECT_FALSE(copy->equals(original));
  copy->set_status(2);
  EXPECT_TRUE(copy->equals(original));
  copy->set_value(pms_create_value_from_text("y", PMS_ASN_OCTET_STRING, nullptr));
  EXPECT_FALSE(copy->equals(original));
}

TEST(PmsPdu, ListOperations) {
  Pdu pdu = pdu_with_texts({"a", "b", "c", "d"});
  IPmsVarBindList* list = pdu->bindings();
  // The error index counts from 1: index 3 puts status 2 on the binding at position 2, and the one
  // at position 0 gets 100.
  list->mark_error(2, 3);
  EXPECT_EQ(list->at(2)->status(), 2);
  EXPECT_EQ(list->at(0)->status(), 100);
  list->set_all_status(0);
  EXPECT_EQ(list->at(2)->status(), 0);
  long err = 0;
  // The arguments are start and count, counted from 0: (1, 2) copies "b" and "c". A start equal to
  // the list's count is refused, as the call with 4 shows.
  CPmcAutoPtr<IPmsVarBindList> middle(list->copy_range(1, 2, &err));
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->count(), 2u);
  EXPECT_EQ(text_of(middle->at(0)->value()), "b");
  EXPECT_EQ(list->copy_range(4, 1, &err), nullptr);
  EXPECT_EQ(err, PMC_E_INVALIDARG);
  // A count beyond the end is cut to what is left, so start 3 of 4 bindings gives one.
  CPmcAutoPtr<IPmsVarBindList> tail(list->copy_range(3, 100, nullptr));
  EXPECT_EQ(tail->count(), 1u);
  // Unlike copy_range, split_front moves the bindings: "a", "b" and "c" leave the list and "d"
  // becomes its position 0.
  CPmcAutoPtr<IPmsVarBindList> front(list->split_front(3, nullptr));
  EXPECT_EQ(front->count(), 3u);
  EXPECT_EQ(list->count(), 1u);
  EXPECT_EQ(text_of(list->at(0)->value()), "d");
  EXPECT_EQ(list->at(1), nullptr);
  IPmsVarBind* out = nullptr;
  // The removed binding passes to the test, and add_binding_front takes it back, so it is not
  // released here. The order is then "b", "a", "c".
  ASSERT_EQ(front->remove_at(1, &out), PMC_S_OK);
  EXPECT_EQ(text_of(out->value()), "b");
  ASSERT_EQ(front->add_binding_front(out), PMC_S_OK);
  EXPECT_EQ(text_of(front->at(0)->value()), "b");
  CPmcAutoPtr<IPmsVarBindList> empty(pms_create_var_bind_list(nullptr));
  CPmcAutoPtr<IPmsVarBindList> empty_copy(empty->clone(nullptr));
  ASSERT_TRUE(empty_copy);
  EXPECT_TRUE(empty_copy->equals(empty.get()));
}

TEST(PmsPdu, TimeStampAndEnterpriseHaveTheirTypes) {
  Pdu pdu(pms_create_pdu(nullptr));
  IPmsValue* ticks = pms_create_value_from_uint(9, PMS_ASN_TIMETICKS, nullptr);
  // The PDU keeps this very object, as the pointer comparison below shows, so the test does not
  // release it.
  ASSERT_EQ(pdu->set_time_stamp(ticks), PMC_S_OK);
  CPmcAutoPtr<IPmsValue> integer(pms_create_value(PMS_ASN_INTEGER, nullptr));
  // A refused value stays with its caller, here the auto pointer, and the earlier time stamp
  // remains in place.
  EXPECT_EQ(pdu->set_time_stamp(integer.get()), PMC_E_INVALIDARG);
  EXPECT_EQ(pdu->time_stamp(), ticks);
  EXPECT_EQ(pdu->set_enterprise(integer.get()), PMC_E_INVALIDARG);
  ASSERT_EQ(pdu->set_enterprise(pms_create_oid("1.3.6.1.4.1", nullptr)), PMC_S_OK);
  // Taking the enterprise clears the field in the PDU and leaves the release to the caller.
  IPmsOid* enterprise = pdu->take_enterprise();
  EXPECT_EQ(pdu->enterprise(), nullptr);
  EXPECT_EQ(oid_text(enterprise), "1.3.6.1.4.1");
  pms_release_oid(enterprise);
}

TEST(PmsPdu, CopiesAndEquality) {
  Pdu source = pdu_with_texts({"a", "b"});
  source->set_request_id(77);
  source->set_error_status(0);
  Pdu copy(source->clone(nullptr));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->equals(source.get()));
  EXPECT_EQ(copy->bindings()->count(), 2u);
  // The request id is part of equality: 78 against 77 is enough to make the PDUs differ.
  copy->set_request_id(78);
  EXPECT_FALSE(copy->equals(source.get()));
  // Copying a PDU without bindings leaves none here either.
  Pdu bare(pms_create_pdu(nullptr));
  bare->set_type(PMS_PDU_GET);
  // copy_from replaces the whole content, so the two bindings that copy held are gone afterwards.
  ASSERT_EQ(copy->copy_from(bare.get()), PMC_S_OK);
  EXPECT_EQ(copy->bindings(), nullptr);
  EXPECT_EQ(copy->type(), PMS_PDU_GET);
  EXPECT_EQ(copy->copy_from(nullptr), PMC_E_INVALIDARG);
  // clear keeps the request id.
  source->clear();
  EXPECT_EQ(source->request_id(), 77);
  EXPECT_EQ(source->type(), PMS_PDU_NONE);
  EXPECT_EQ(source->bindings(), nullptr);
}

TEST(PmsPacket, OwnsAndClonesItsParts) {
  CPmcAutoPtr<IPmsSnmpPacket> packet(pms_create_snmp_packet(nullptr));
  EXPECT_EQ(packet->pdu(), nullptr);
  Pdu parts = pdu_with_texts({"a"});
  // The packet takes over the PDU. Without detach the auto pointer would release it a second time.
  packet->set_pdu(parts.detach());
  CPmsCommunityTarget* target = pms_create_community_target_object(nullptr);
  target->set_community("public");
  packet->set_target(target);
  CPmcAutoPtr<IPmsSnmpPacket> copy(packet->clone(nullptr));
  ASSERT_TRUE(copy);
  // The clone is deep: it has a PDU object of its own that still compares equal.
  EXPECT_NE(copy->pdu(), packet->pdu());
  EXPECT_TRUE(copy->equals(packet.get()));
  IPmsSnmpTarget* taken = copy->take_target();
  EXPECT_EQ(copy->target(), nullptr);
  EXPECT_FALSE(copy->equals(packet.get()));
  taken->release();
}

// ---- targets -------------------------------------------------------------------

TEST(PmsTarget, NewCommunityTarget) {
  CPmcAutoPtr<IPmsSnmpTarget> target(pms_create_community_target(nullptr));
  EXPECT_EQ(target->version(), -1);
  EXPECT_EQ(target->timeout(), -1);
  EXPECT_EQ(target->retries(), 0);
  EXPECT_EQ(target->max_size(), 0);
  EXPECT_EQ(target->address(), nullptr);
  EXPECT_EQ(target->kind(), PMS_TARGET_COMMUNITY);
  void* view = nullptr;
  // The view is written through the output pointer, and an interface the target lacks gives null.
  // The casts from void* are valid only because the stored pointer has exactly the class that
  // belongs to the requested view.
  target->get_interface(PMS_TARGET_VIEW_COMMUNITY, &view);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(static_cast<CPmsCommunityTarget*>(view)->community(), nullptr);
  target->get_interface(PMS_TARGET_VIEW_USM, &view);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(target->set_version(1), 1);
}

TEST(PmsTarget, AddressIsStoredAsAClone) {
  CPmcAutoPtr<IPmsSnmpTarget> target(pms_create_community_target(nullptr));
  // This address lives on the stack, and FakeAddress::release deletes its object, so a target that
  // kept the pointer itself could not release it.
  FakeAddress address("10.0.0.1", IPmcNetworkAddress::PROTOCOL_UDP_IPV4, 161);
  ASSERT_EQ(target->set_address(&address), PMC_S_OK);
  ASSERT_NE(target->address(), nullptr);
  EXPECT_NE(target->address(), &address);
  EXPECT_STREQ(target->address()->text_data(), "10.0.0.1");
  // When cloning fails the target ends up without an address; the earlier one is not kept.
  address.fail_clone = true;
  EXPECT_EQ(target->set_address(&address), PMC_E_OUTOFMEMORY);
  EXPECT_EQ(target->address(), nullptr);
  EXPECT_EQ(target->set_address(nullptr), PMC_S_OK);
}

TEST(PmsTarget, EqualityLooksAtSecurityOnly) {
  CPmsCommunityTarget* a = pms_create_community_target_object(nullptr);
  CPmsCommunityTarget* b = pms_create_community_target_object(nullptr);
  // The auto pointers own the targets, while a and b give access to set_community, a method of the
  // concrete class.
  CPmcAutoPtr<IPmsSnmpTarget> own_a(a), own_b(b);
  FakeAddress one("10.0.0.1", 1, 161), two("10.0.0.2", 1, 161);
  a->set_address(&one);
  b->set_address(&two);
  EXPECT_TRUE(a->equals(b));  // both without community
  a->set_community("public");
  EXPECT_FALSE(a->equals(b));
  b->set_community("public");
  EXPECT_TRUE(a->equals(b));
  // Different kinds are unequal whichever side is asked.
  CPmcAutoPtr<IPmsSnmpTarget> usm(pms_create_usm_target(nullptr));
  EXPECT_FALSE(a->equals(usm.get()));
  EXPECT_FALSE(usm->equals(a));
}

TEST(PmsTarget, AssignAcrossKindsCopiesTheCommonPartThenFails) {
  CPmsUsmTarget* usm = pms_create_usm_target(nullptr);
  CPmcAutoPtr<IPmsSnmpTarget> own_usm(usm);
  FakeAddress address("10.0.0.9", 1, 161);
  usm->set_address(&address);
  usm->set_version(2);
  usm->set_timeout(3000);
  usm->set_retries(2);
  usm->set_max_size(1400);
  usm->set_local_port(5000);
  CPmcAutoPtr<IPmsSnmpTarget> community(pms_create_community_target(nullptr));
  // The common fields are copied before the kinds are found to differ, so a failed assign still
  // changes the target.
  EXPECT_EQ(community->assign(usm), PMC_E_INVALIDARG);
  EXPECT_EQ(community->version(), 2);
  EXPECT_EQ(community->timeout(), 3000);
  EXPECT_EQ(community->retries(), 2);
  EXPECT_EQ(community->max_size(), 1400);
  EXPECT_EQ(community->local_port(), 5000);
  ASSERT_NE(community->address(), nullptr);
  EXPECT_STREQ(community->address()->text_data(), "10.0.0.9");
  EXPECT_EQ(community->assign(nullptr), PMC_E_INVALIDARG);
}

TEST(PmsTarget, UsmTargetData) {
  CPmsUsmTarget* usm = pms_create_usm_target(nullptr);
  CPmcAutoPtr<IPmsSnmpTarget> own(usm);
  // An unset user reads as an empty text, whereas an unset community reads as null.
  EXPECT_STREQ(usm->user(), "");
  EXPECT_EQ(usm->engine_id()->length(), 0u);
  // 32 characters are the longest name accepted. One of 33 is refused and leaves the earlier name
  // in place.
  const std::string name32(32, 'u');
  ASSERT_EQ(usm->set_user("alice"), PMC_S_OK);
  EXPECT_EQ(usm->set_user(std::string(33, 'u').c_str()), PMC_E_INVALIDARG);
  EXPECT_STREQ(usm->user(), "alice");
  EXPECT_EQ(usm->set_user(name32.c_str()), PMC_S_OK);
  EXPECT_EQ(usm->user(), name32);
  usm->set_security_level(PMS_USM_AUTH_PRIV);
  usm->set_auth_protocol(PMS_USM_AUTH_SHA);
  usm->set_priv_protocol(PMS_USM_PRIV_AES);
  usm->set_auth_passphrase("auth phrase");
  usm->set_priv_passphrase(nullptr);
  usm->set_context_name("ctx");
  const unsigned char engine[] = {0x80, 0x00, 0x1F, 0x88, 0x04};
  // The engine id holds a zero byte, so its length is passed along and not found by a terminator.
  usm->set_engine_id(engine, sizeof engine);
  EXPECT_EQ(usm->engine_id()->length(), 5u);
  usm->clear_security();
  EXPECT_STREQ(usm->auth_passphrase(), "auth phrase");
  CPmcAutoPtr<IPmsSnmpTarget> copy(usm->clone(nullptr));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->equals(usm));
  void* view = nullptr;
  // The view points into the object that copy owns, so it is not released separately.
  copy->get_interface(PMS_TARGET_VIEW_USM, &view);
  auto* cloned = static_cast<CPmsUsmTarget*>(view);
  ASSERT_NE(cloned, nullptr);
  EXPECT_TRUE(cloned->engine_id()->equals(engine, sizeof engine));
  EXPECT_STREQ(cloned->priv_passphrase(), "");
  EXPECT_EQ(cloned->kind(), PMS_TARGET_USM);
  // The engine id does not take part in equality.
  cloned->set_engine_id(nullptr, 0);
  EXPECT_TRUE(copy->equals(usm));
  cloned->set_context_name("other");
  EXPECT_FALSE(copy->equals(usm));
}

TEST(PmcAutoPtr, EmptyPointerStopsWithTheAssertion) {
  CPmcAutoPtr<IPmsPdu> empty;
  EXPECT_DEATH(empty->type(), "pointee, file \\.\\./\\.\\./Main/Include\\\\Common/CPmcAutoPtr, line 39");
}

}  // namespace
