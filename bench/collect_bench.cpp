#include "Database.h"
#include "LogCollection.h"
#include "ProgramSettings.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QDir>
#include <sys/resource.h>
#include <cstdio>
#include "PunchStore.h"
#include "DayFile.h"
class Mem : public LogReader {
public:
  int n; int pos=0;
  explicit Mem(int n):n(n){}
  Step loadLog() override { pos=0; return Step::Record; }
  Step nextRecord(LogRecord& r) override { if (pos>=n) return Step::End; int i=pos++; r.enrollNumber=1+i%500; r.verifyMode=1; r.time=PunchTime{2024,1+(i/20000)%12,1+(i/700)%28,(i/60)%24,i%60,i%60}; return Step::Record; }
  bool clearLog() override { return true; }
  QString failureText() const override { return {}; }
};
int main(int argc,char**argv){
  QCoreApplication app(argc,argv);
  QTemporaryDir dir; qputenv("PORTAVO_HOME", dir.path().toUtf8());
  ProgramSettings s; s.save(); Database::open(s);
  DownloadRequest r; r.machine.family=CollectFamily::FKAttend; r.machine.number=3; r.machine.numberText="3"; r.machine.cardWidth=8;
  r.from=QDate(2000,1,1); r.to=QDate(2100,1,1); r.dataFolder=QDir(dir.path()).filePath("d"); QDir().mkpath(r.dataFolder); r.format=DayFileFormat::Txt;
  { QElapsedTimer t; t.start(); PunchStore st; for(int i=0;i<100000;i++){ PunchRow row; row.card=QString::number(i).rightJustified(8,'0'); row.date=QDate(2024,1,1+i%28); row.timeText="09:00:00"; row.machineNumber=3; row.mode="Fp"; st.add(row);} st.commit(); printf("store only %.2f s\n", t.elapsed()/1000.0); }
  { QElapsedTimer t; t.start(); DayFileAppender f(r.dataFolder); for(int i=0;i<100000;i++){ f.append(QString("%1.txt").arg(i%28), "00001234\t09:07\t05/03/2024"); } f.close(); printf("files only %.2f s\n", t.elapsed()/1000.0); }
  for (int k=0;k<2;k++){ Mem m(100000); QElapsedTimer t; t.start(); auto o=DownloadLog(r,m); double s=t.elapsed()/1000.0;
   rusage u; getrusage(RUSAGE_SELF,&u);
   printf("run %d: %lld stored, %.2f s, %.0f/s, maxrss %ld MB\n",k,(long long)o.stored,s,100000/s,u.ru_maxrss/1024); }
}
