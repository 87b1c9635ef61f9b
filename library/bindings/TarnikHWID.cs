// libtarnik-hwid for C# (.NET, Mono): the declarations of tarnik_hwid.h, whose comments give each
// function's contract. One file for both systems: on Windows the library is tarnik-hwid.dll beside
// the program (StdCall, its convention on 32-bit Windows); on Linux it is named by its soname,
// libtarnik-hwid.so.1, the one file the runtime package libtarnik-hwid1 holds (libtarnik-hwid.so
// comes only with the development package). A library is loaded at its first call, so the other
// system's name is never looked up.
using System;
using System.Runtime.InteropServices;

public static class TarnikHWID
{
    public const int OK = 0, DIFFERENT = 1, E_ARGUMENT = -1, E_BUFFER_TOO_SMALL = -2, E_NO_ADAPTER = -3,
        E_SYSTEM = -4, E_UNSUPPORTED = -5, E_RECORD = -6, E_NO_MEMORY = -7, E_INTERNAL = -8;
    public const int BufferSize = 33, MessageSize = 1024;
    // The facts of the HWID, one bit each in the masks of tarnik_hwid_against_facts and
    // tarnik_hwid_compare_facts.
    public const uint FACT_NAME = 0x1, FACT_PROCESSOR = 0x2, FACT_ADAPTER = 0x4, FACT_VOLUME = 0x8;

    [StructLayout(LayoutKind.Sequential)]
    public struct Error
    {
        public int code;
        public uint system_code;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = MessageSize)]
        public byte[] message; // UTF-8, NUL-terminated

        public string Message
        {
            get { return message == null ? "" : System.Text.Encoding.UTF8.GetString(message, 0, Math.Max(0, Array.IndexOf(message, (byte)0))); }
        }
    }

    static readonly bool OnWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

    public static int tarnik_hwid_get(byte[] out_, UIntPtr out_size, ref Error error)
    {
        return OnWindows ? Windows.tarnik_hwid_get(out_, out_size, ref error) : Linux.tarnik_hwid_get(out_, out_size, ref error);
    }
    public static int tarnik_hwid_record(out IntPtr json, ref Error error)
    {
        return OnWindows ? Windows.tarnik_hwid_record(out json, ref error) : Linux.tarnik_hwid_record(out json, ref error);
    }
    public static int tarnik_hwid_against(byte[] record, UIntPtr record_size, out IntPtr json, ref Error error)
    {
        return OnWindows ? Windows.tarnik_hwid_against(record, record_size, out json, ref error)
                         : Linux.tarnik_hwid_against(record, record_size, out json, ref error);
    }
    public static int tarnik_hwid_compare(byte[] old_record, UIntPtr old_size, byte[] new_record, UIntPtr new_size,
        out IntPtr json, ref Error error)
    {
        return OnWindows ? Windows.tarnik_hwid_compare(old_record, old_size, new_record, new_size, out json, ref error)
                         : Linux.tarnik_hwid_compare(old_record, old_size, new_record, new_size, out json, ref error);
    }
    public static IntPtr tarnik_hwid_version()
    {
        return OnWindows ? Windows.tarnik_hwid_version() : Linux.tarnik_hwid_version();
    }
    public static void tarnik_hwid_free(IntPtr text)
    {
        if (OnWindows) Windows.tarnik_hwid_free(text); else Linux.tarnik_hwid_free(text);
    }
    public static IntPtr tarnik_hwid_code_name(int code)
    {
        return OnWindows ? Windows.tarnik_hwid_code_name(code) : Linux.tarnik_hwid_code_name(code);
    }
    public static int tarnik_hwid_against_facts(byte[] record, UIntPtr record_size, out uint changed, ref Error error)
    {
        return OnWindows ? Windows.tarnik_hwid_against_facts(record, record_size, out changed, ref error)
                         : Linux.tarnik_hwid_against_facts(record, record_size, out changed, ref error);
    }
    public static int tarnik_hwid_compare_facts(byte[] old_record, UIntPtr old_size, byte[] new_record, UIntPtr new_size,
        out uint changed, ref Error error)
    {
        return OnWindows ? Windows.tarnik_hwid_compare_facts(old_record, old_size, new_record, new_size, out changed, ref error)
                         : Linux.tarnik_hwid_compare_facts(old_record, old_size, new_record, new_size, out changed, ref error);
    }

    static class Windows
    {
        const string Library = "tarnik-hwid.dll";
        const CallingConvention Call = CallingConvention.StdCall;
        [DllImport(Library, CallingConvention = Call)]
        public static extern int tarnik_hwid_get(byte[] out_, UIntPtr out_size, ref Error error);
        [DllImport(Library, CallingConvention = Call)]
        public static extern int tarnik_hwid_record(out IntPtr json, ref Error error);
        [DllImport(Library, CallingConvention = Call)]
        public static extern int tarnik_hwid_against(byte[] record, UIntPtr record_size, out IntPtr json, ref Error error);
        [DllImport(Library, CallingConvention = Call)]
        public static extern int tarnik_hwid_compare(byte[] old_record, UIntPtr old_size, byte[] new_record,
            UIntPtr new_size, out IntPtr json, ref Error error);
        [DllImport(Library, CallingConvention = Call)]
        public static extern IntPtr tarnik_hwid_version();
        [DllImport(Library, CallingConvention = Call)]
        public static extern void tarnik_hwid_free(IntPtr text);
        [DllImport(Library, CallingConvention = Call)]
        public static extern IntPtr tarnik_hwid_code_name(int code);
        [DllImport(Library, CallingConvention = Call)]
        public static extern int tarnik_hwid_against_facts(byte[] record, UIntPtr record_size, out uint changed,
            ref Error error);
        [DllImport(Library, CallingConvention = Call)]
        public static extern int tarnik_hwid_compare_facts(byte[] old_record, UIntPtr old_size, byte[] new_record,
            UIntPtr new_size, out uint changed, ref Error error);
    }

    static class Linux
    {
        const string Library = "libtarnik-hwid.so.1";
        [DllImport(Library)]
        public static extern int tarnik_hwid_get(byte[] out_, UIntPtr out_size, ref Error error);
        [DllImport(Library)]
        public static extern int tarnik_hwid_record(out IntPtr json, ref Error error);
        [DllImport(Library)]
        public static extern int tarnik_hwid_against(byte[] record, UIntPtr record_size, out IntPtr json, ref Error error);
        [DllImport(Library)]
        public static extern int tarnik_hwid_compare(byte[] old_record, UIntPtr old_size, byte[] new_record,
            UIntPtr new_size, out IntPtr json, ref Error error);
        [DllImport(Library)]
        public static extern IntPtr tarnik_hwid_version();
        [DllImport(Library)]
        public static extern void tarnik_hwid_free(IntPtr text);
        [DllImport(Library)]
        public static extern IntPtr tarnik_hwid_code_name(int code);
        [DllImport(Library)]
        public static extern int tarnik_hwid_against_facts(byte[] record, UIntPtr record_size, out uint changed,
            ref Error error);
        [DllImport(Library)]
        public static extern int tarnik_hwid_compare_facts(byte[] old_record, UIntPtr old_size, byte[] new_record,
            UIntPtr new_size, out uint changed, ref Error error);
    }
}
