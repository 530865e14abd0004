#!/bin/sh
# Checks the module's identity and what its dynamic symbol table exports.
#   check_exports.sh <libCorvNotif file> <libDebugStream file>
set -eu
lib=$1
debugstream=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

case "$(basename "$(readlink -f "$lib")")" in
	libCorvNotif.so.9.11.0.0) ;;
	*) fail "library file is $(basename "$(readlink -f "$lib")")" ;;
esac
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libCorvNotif.so.9 ] || fail "SONAME is $soname"

symbols=$(nm -D -C --defined-only "$lib")
for wanted in \
	"C_NotificationCenter::GetInstance()" \
	"C_NotificationCenter::GetNotificationQueue()" \
	"C_NotificationCenter::GetNotificationCenter()" \
	"C_NotificationCenter::AddQueueWorker(C_WorkerThreadInterface&)" \
	"C_NotificationCenter::PostQueueNotification(Poco::Notification*)" \
	"C_NotificationCenter::End()" \
	"C_NotificationCenter::~C_NotificationCenter()" \
	"C_NotificationCenter::C_NotificationCenter()" \
	"C_NotificationCenter::s_NotifCenterMutex" \
	"vtable for C_NotificationCenter" \
	"typeinfo for C_NotificationCenter" \
	"C_WorkerThreadInterface::C_WorkerThreadInterface()" \
	"C_WorkerThreadInterface::C_WorkerThreadInterface(C_WorkerThreadInterface const&)" \
	"C_WorkerThreadInterface::operator=(C_WorkerThreadInterface const&)" \
	"C_WorkerThreadInterface::~C_WorkerThreadInterface()" \
	"C_WorkerThreadInterface::run()" \
	"C_WorkerThreadInterface::PreRun()" \
	"C_WorkerThreadInterface::PostRun()" \
	"vtable for C_WorkerThreadInterface" \
	"typeinfo for C_WorkerThreadInterface" \
	"C_ContainerNotificationData::C_ContainerNotificationData()" \
	"C_ContainerNotificationData::C_ContainerNotificationData(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, int, bool, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)" \
	"C_ContainerNotificationData::C_ContainerNotificationData(C_ContainerNotificationData const&)" \
	"C_ContainerNotificationData::operator=(C_ContainerNotificationData const&)" \
	"C_ContainerNotificationData::~C_ContainerNotificationData()" \
	"C_ContainerNotificationData::operator==(C_ContainerNotificationData const&) const" \
	"C_ContainerNotificationData::GetName" \
	"C_ContainerNotificationData::GetType() const" \
	"C_ContainerNotificationData::IsGlobal() const" \
	"C_ContainerNotificationData::GetSessionName" \
	"C_ContainerNotification::C_ContainerNotification()" \
	"C_ContainerNotification::C_ContainerNotification(C_ContainerNotificationData&)" \
	"C_ContainerNotification::getData()" \
	"C_ContainerNotification::~C_ContainerNotification()" \
	"C_FileNotification::C_FileNotification(" \
	"C_FileNotification::GetFileName" \
	"C_FileNotification::~C_FileNotification()" \
	"C_NavigationNotification::C_NavigationNotification(" \
	"C_NavigationNotification::getNotifID" \
	"C_NavigationNotification::name" \
	"C_NavigationNotification::~C_NavigationNotification()" \
	"C_SessionNotification::C_SessionNotification(" \
	"C_SessionNotification::GetSessionName(" \
	"C_SessionNotification::GetState(C_SessionNotification::E_SessionState&)" \
	"C_SessionNotification::~C_SessionNotification()"
do
	printf '%s\n' "$symbols" | grep -qF " $wanted" || fail "missing export: $wanted"
done
for class in C_ContainerNotification C_FileNotification C_NavigationNotification C_SessionNotification; do
	for what in vtable typeinfo; do
		printf '%s\n' "$symbols" | grep -qF " $what for $class" || fail "missing export: $what for $class"
	done
done
if printf '%s\n' "$symbols" | grep -q C_QuitNotification; then
	fail "C_QuitNotification is exported"
fi

# The stream's tests of whether a line goes anywhere are inline; the
# library exports what they call and the rest of the interface.
dsymbols=$(nm -D -C --defined-only "$debugstream")
for wanted in \
	"DebugStream::acquire(char const*)" \
	"DebugStream::appendText(char const*)" \
	"DebugStream::appendBytes(char const*, unsigned long)" \
	"DebugStream::appendInt(int)" \
	"DebugStream::s_pDropAll" \
	"DebugStream::SetSinkHook(" \
	"DebugStream::LostLines()" \
	"endl(DebugStream&)"
do
	printf '%s\n' "$dsymbols" | grep -qF " $wanted" || fail "missing export: $wanted"
done
if printf '%s\n' "$dsymbols" | grep -qE 'DebugSink|DebugLineFormat|DebugOutput|DebugFileOutput'; then
	fail "internal classes of DebugStream are exported"
fi
[ $status -eq 0 ] && echo "exports and identity as expected"
exit $status
