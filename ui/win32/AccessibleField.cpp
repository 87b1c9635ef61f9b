/*
 * Answers WM_GETOBJECT for a field by wrapping the system's standard accessible object in one that
 * replaces two of its texts. AnswerFieldObject filters the request, obtains the COM functions,
 * creates the standard object, wraps it and turns the wrapper into the LRESULT to return. From
 * then on clients call the wrapper, which answers for the field itself with its stored name and
 * description and passes the other queries on to the standard object. Reference counts alone
 * decide how long both objects live: the wrapper owns the standard object and releases it when it
 * is itself deleted.
 */
#include "ui/win32/AccessibleField.h"

#include "support/SystemLibrary.h"

#include <oleacc.h>
#include <oleauto.h>

#include <new>
#include <utility>

namespace tarnik {

namespace {

// The COM functions this needs, from DLLs loaded at the first request and kept for the rest of
// the process: clients may hold the objects made here, whose code lives partly in oleacc, until
// the program ends. oleacc is not a KnownDLL, so all three come from System32 by name.
struct Libraries {
    decltype(&::CoInitializeEx) CoInitializeEx = nullptr;
    decltype(&::CreateStdAccessibleObject) CreateStdAccessibleObject = nullptr;
    decltype(&::LresultFromObject) LresultFromObject = nullptr;
    decltype(&::SysAllocString) SysAllocString = nullptr;
    // Stays false if a library, a function or the apartment is not to be had; the function
    // pointers may be called only when this is true.
    bool Ready = false;

    Libraries()
    {
        const HMODULE ole32 = LoadSystemLibrary(L"ole32.dll");
        const HMODULE oleacc = LoadSystemLibrary(L"oleacc.dll");
        const HMODULE oleaut32 = LoadSystemLibrary(L"oleaut32.dll");
        // Leaves Ready false, so a partial load is never used.
        if (!ole32 || !oleacc || !oleaut32)
            return;
        Find(ole32, "CoInitializeEx", CoInitializeEx);
        Find(oleacc, "CreateStdAccessibleObject", CreateStdAccessibleObject);
        Find(oleacc, "LresultFromObject", LresultFromObject);
        Find(oleaut32, "SysAllocString", SysAllocString);
        // The objects are marshalled to the asking process, which needs an apartment on this
        // thread; it stays for the thread's life, which ends with the program.
        Ready = CoInitializeEx && CreateStdAccessibleObject && LresultFromObject && SysAllocString
            && SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    }

    // The pointer's type comes from the member passed in, so the name must be that member's own
    // function. An export that is not found leaves the member null, which the Ready test catches.
    template <class Function>
    static void Find(HMODULE module, const char* name, Function& function)
    {
        function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

// The static is built once, on the first call, and a failure is kept as well: later requests see
// the same Ready and do not try again.
const Libraries& Loaded()
{
    static const Libraries libraries;
    return libraries;
}

// The variant's type is checked before lVal is read, since lVal is meaningful only for VT_I4.
// VT_I4 with 0 (CHILDID_SELF) is the field itself; VT_I4 with 1, or VT_EMPTY, goes to the system's
// object.
bool IsSelf(const VARIANT& child)
{
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

using AllocateText = decltype(&::SysAllocString);

// The system's object with our name and description; everything else is the system's. Late
// binding through IDispatch is not offered: no screen reader uses it, and it would bypass both.
class AnnotatedAccessible final : public IAccessible, public IOleWindow {
public:
    // Takes over the caller's reference to `standard` without adding one. The texts are held as
    // the object's own strings because a client may keep the object long after the request that
    // made it.
    AnnotatedAccessible(IAccessible* standard, HWND window, AllocateText allocate, std::wstring name,
        std::wstring description)
        : Standard(standard), Window(window), Allocate(allocate), Name(std::move(name)),
          Description(std::move(description))
    {
    }
    AnnotatedAccessible(const AnnotatedAccessible&) = delete;
    AnnotatedAccessible& operator=(const AnnotatedAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // IUnknown is reachable through both bases, so one has to be chosen. COM tells objects
        // apart by their IUnknown pointer, so it must be the same at each request; here it is the
        // IAccessible one.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible))
            *object = static_cast<IAccessible*>(this);
        else if (iid == __uuidof(IOleWindow))
            *object = static_cast<IOleWindow*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The pointer handed out carries its own reference, which the caller must release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&References)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the object's members are gone after the delete.
        const LONG left = InterlockedDecrement(&References);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IAccessible: the name and the description are ours.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        // Only the field itself gets our text; a child id is passed on unchanged.
        return IsSelf(child) ? Text(Name, name) : Standard->get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        return IsSelf(child) ? Text(Description, description) : Standard->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return Standard->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return Standard->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return Standard->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return Standard->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        return Standard->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return Standard->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return Standard->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return Standard->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return Standard->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override { return Standard->get_accFocus(focus); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override
    {
        return Standard->get_accSelection(selection);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return Standard->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return Standard->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override
    {
        return Standard->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return Standard->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override
    {
        return Standard->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return Standard->accDoDefaultAction(child); }
    // Refused here rather than passed on, so a client cannot change the name or the value through
    // this object.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; } // read-only

    // IOleWindow: how clients find the control behind the object.
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = Window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

private:
    // Private, so that Release is the only way to end the object; it cannot live on the stack or
    // be deleted from outside.
    ~AnnotatedAccessible() { Standard->Release(); }

    // Each call allocates a new BSTR that the caller must free. An empty text still succeeds with
    // an empty string, so a null result can only mean that the allocation failed.
    HRESULT Text(const std::wstring& text, BSTR* out) const
    {
        if (!out)
            return E_POINTER;
        *out = Allocate(text.c_str());
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    // Starts at one for the creator, which must call Release once when it is done.
    LONG References = 1;
    IAccessible* Standard; // owned: one reference
    HWND Window;
    AllocateText Allocate;
    std::wstring Name;
    std::wstring Description;
};

} // namespace

// OBJID_CLIENT is -4, which may arrive in a 64-bit LPARAM as 0x00000000FFFFFFFC or sign-extended;
// cut to a DWORD, both are 0xFFFFFFFC and match. Each matching request makes a new object, with
// the name and description as they are at that moment.
LRESULT AnswerFieldObject(HWND field, WPARAM wParam, LPARAM lParam, const std::wstring& name,
    const std::wstring& description)
{
    // The object id arrives as a DWORD, whatever the width of LPARAM.
    if (static_cast<DWORD>(lParam) != static_cast<DWORD>(OBJID_CLIENT))
        return 0;
    // Reached only after the id has matched, so requests for other objects load nothing.
    const Libraries& com = Loaded();
    if (!com.Ready)
        return 0;
    IAccessible* standard = nullptr;
    if (FAILED(com.CreateStdAccessibleObject(field, OBJID_CLIENT, __uuidof(IAccessible),
            reinterpret_cast<void**>(&standard))) || !standard)
        return 0;
    auto* annotated = new (std::nothrow) AnnotatedAccessible(standard, field, com.SysAllocString, name, description);
    if (!annotated) {
        // The constructor has not run, so the reference to the standard object is still ours to
        // give back.
        standard->Release();
        return 0;
    }
    // LresultFromObject takes its own reference for the asker; ours goes now.
    const LRESULT answer = com.LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(annotated));
    // If marshalling failed, this was the last reference, and the release deletes the wrapper and
    // the standard object with it.
    annotated->Release();
    // A failure comes back as a negative HRESULT, for example E_INVALIDARG (0x80070057) as
    // -2147024809. It becomes 0, which HandleEdit1Key takes as no answer and leaves the message to
    // the edit control.
    return answer < 0 ? 0 : answer;
}

} // namespace tarnik
