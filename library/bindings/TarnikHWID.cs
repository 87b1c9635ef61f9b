// libtarnik-hwid for C# (.NET, Mono): the declarations of tarnik_hwid.h, whose comments give each
// function's contract. StdCall is the library's convention on 32-bit Windows; elsewhere there is
// one convention. "tarnik-hwid" is tarnik-hwid.dll on Windows, libtarnik-hwid.so on Linux.
using System;
using System.Runtime.InteropServices;

public static class TarnikHWID
{
    const string Library = "tarnik-hwid";

    public const int OK = 0, DIFFERENT = 1, E_ARGUMENT = -1, E_BUFFER_TOO_SMALL = -2, E_NO_ADAPTER = -3,
        E_SYSTEM = -4, E_UNSUPPORTED = -5, E_RECORD = -6, E_NO_MEMORY = -7, E_INTERNAL = -8;
    public const int BufferSize = 33, MessageSize = 1024;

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

    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    public static extern int tarnik_hwid_get(byte[] out_, UIntPtr out_size, ref Error error);
    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    public static extern int tarnik_hwid_record(out IntPtr json, ref Error error);
    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    public static extern int tarnik_hwid_against(byte[] record, UIntPtr record_size, out IntPtr json, ref Error error);
    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    public static extern int tarnik_hwid_compare(byte[] old_record, UIntPtr old_size, byte[] new_record, UIntPtr new_size,
        out IntPtr json, ref Error error);
    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    public static extern IntPtr tarnik_hwid_version();
    [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
    public static extern void tarnik_hwid_free(IntPtr text);
}
